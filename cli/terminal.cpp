#include "terminal.h"

namespace orbel {

namespace {

// Per thread: a console runs several forwarded commands at once, each for its own orbelctl.
thread_local std::FILE* t_out = nullptr;
thread_local std::FILE* t_err = nullptr;

}  // namespace

std::FILE* cliOut() { return t_out != nullptr ? t_out : stdout; }
std::FILE* cliErr() { return t_err != nullptr ? t_err : stderr; }

CliStreamsScope::CliStreamsScope(std::FILE* out, std::FILE* err) : m_out(t_out), m_err(t_err) {
    t_out = out;
    t_err = err;
}

CliStreamsScope::~CliStreamsScope() {
    t_out = m_out;
    t_err = m_err;
}

}  // namespace orbel
