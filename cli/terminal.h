#pragma once

#include <cstdio>

namespace orbel {

// Where an orbelctl command writes what the operator reads: the process's stdout and stderr, or,
// for a command that a running console carries out for orbelctl, that orbelctl's own. Every
// output of a command goes through these, never to stdout or stderr directly.
std::FILE* cliOut();
std::FILE* cliErr();

// For its lifetime, the commands run on this thread (and the threads they start through
// cliStreams) write to out and err.
class CliStreamsScope {
public:
    CliStreamsScope(std::FILE* out, std::FILE* err);
    ~CliStreamsScope();
    CliStreamsScope(const CliStreamsScope&) = delete;
    CliStreamsScope& operator=(const CliStreamsScope&) = delete;

private:
    std::FILE* m_out;
    std::FILE* m_err;
};

}  // namespace orbel
