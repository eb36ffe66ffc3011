/*
 * Decides, per thread, whether a command works with its own process's streams and defaults or with
 * those of a forwarded session. CliSessionScope sets the thread's session pointer, and the other
 * functions read it, each with a fallback when no session is set.
 */
#include "terminal.h"

#include "modes/mode_store.h"

namespace orbel {

namespace {

// Per thread: a console carries out several orbelctl commands at once, each for its own
// orbelctl.
thread_local const CliSession* t_session = nullptr;

}  // namespace

std::FILE* cliOut() {
    return t_session != nullptr && t_session->out != nullptr ? t_session->out : stdout;
}

std::FILE* cliErr() {
    return t_session != nullptr && t_session->err != nullptr ? t_session->err : stderr;
}

// The session is borrowed, not copied, and must outlive the scope. The previous pointer is kept so
// that nested scopes unwind in order.
CliSessionScope::CliSessionScope(const CliSession& session) : m_previous(t_session) {
    t_session = &session;
}

CliSessionScope::~CliSessionScope() { t_session = m_previous; }

const CliSession* cliSession() { return t_session; }

const std::atomic<bool>* cliStop() { return t_session != nullptr ? t_session->stop : nullptr; }

std::string cliPath(const std::string& path) {
    if (t_session == nullptr || t_session->workingFolder.empty() || path.empty() ||
        path.front() == '/') {
        return path;
    }
    return t_session->workingFolder + "/" + path;
}

std::string cliModeFile() {
    return t_session != nullptr && !t_session->modeFile.empty() ? t_session->modeFile
                                                                : defaultModeFilePath();
}

}  // namespace orbel
