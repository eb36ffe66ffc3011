#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace orbel {

class Console;
class DeviceClient;

// Where an orbelctl command writes what the operator reads: the process's stdout and stderr, or,
// for a command that a running console carries out for an orbelctl, that orbelctl's own. Every
// output of a command goes through these, never to stdout or stderr directly.
std::FILE* cliOut();
std::FILE* cliErr();

// What a command that a running console carries out for an orbelctl works with: that orbelctl's
// output, working folder, mode file and interface choice, and the console itself.
struct CliSession {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    // Relative paths on the command line are relative to it.
    std::string workingFolder;
    // The mode file orbelctl would use without --file (its own environment decides).
    std::string modeFile;
    // ORBEL_INTERFACE in orbelctl's environment.
    std::string interfaceFromEnvironment;
    Console* console = nullptr;
    // The console's own device client: what the command sends is journaled with the window's
    // commands (its Event Log and log file).
    const DeviceClient* client = nullptr;
    // Set once the console closes: the command ends at its next request boundary or pause.
    const std::atomic<bool>* stop = nullptr;
};

// The stop flag of the command running on this thread; none when nothing stops it.
const std::atomic<bool>* cliStop();

// For its lifetime, the commands run on this thread work with session.
class CliSessionScope {
public:
    explicit CliSessionScope(const CliSession& session);
    ~CliSessionScope();
    CliSessionScope(const CliSessionScope&) = delete;
    CliSessionScope& operator=(const CliSessionScope&) = delete;

private:
    const CliSession* m_previous;
};

// The session of the command running on this thread; none when orbelctl runs it itself.
const CliSession* cliSession();
// A path from the command line as this process must open it.
std::string cliPath(const std::string& path);
// The mode file when --file is not given.
std::string cliModeFile();

}  // namespace orbel
