#pragma once

namespace orbel {

// orbelctl's whole command line: builds every subcommand, parses argv and runs the one named,
// writing to cliOut() and cliErr(). Returns the exit code: 0 success, 1 a box did not answer or
// refused (or the operation failed), 2 a usage error.
int runCommandLine(int argc, const char* const* argv);

class Console;
class DeviceClient;
struct ControlRequest;

// Carries out the command line of an orbelctl that reached the running console: on console with
// its device client, in that orbelctl's working folder and environment, writing to its
// descriptors out and err.
int runForwardedCommand(Console& console, const DeviceClient& client, const ControlRequest& request,
                        int out, int err);

// orbelctl's main: the command goes to the running console when there is one (it holds the
// boxes' ports), otherwise orbelctl carries it out itself.
int runOrbelctl(int argc, const char* const* argv);

}  // namespace orbel
