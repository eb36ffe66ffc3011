#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbel {

// The running console's control socket: a Unix socket in a folder of the user's own, through which
// orbelctl has the console carry its commands out while the window holds the boxes' ports.

// Where the socket lies: $XDG_RUNTIME_DIR/zelvan-orbel/control.sock, or without a runtime folder
// in the user's state folder, $XDG_STATE_HOME/zelvan-orbel/control/control.sock (by default
// under ~/.local/state). When that path is longer than a socket's path may be (a long home
// folder), /run/user/<uid>/zelvan-orbel/control.sock if that runtime folder is the user's alone;
// otherwise the long path, which the console then reports it cannot listen at.
std::string controlSocketPath();

// Makes the socket's folder (mode 0700) and the missing folders above it unless they are there;
// "" when it is a folder of this user that nobody else may enter, otherwise why it cannot be used.
std::string prepareControlFolder(const std::string& socketPath);

// "" when folder is a folder (not a link) of this user that nobody else may enter, otherwise
// why not.
std::string controlFolderProblem(const std::string& folder);

// What orbelctl sends the console: its command line and what the command needs of orbelctl's
// surroundings. Its stdout and stderr go beside it, as descriptors.
struct ControlRequest {
    std::vector<std::string> arguments;  // without the program name
    std::string workingFolder;
    std::string modeFile;
    std::string interfaceFromEnvironment;
};

// The request as bytes, and back; none when the bytes are not one whole request.
std::vector<char> encodeControlRequest(const ControlRequest& request);
bool decodeControlRequest(const std::vector<char>& bytes, ControlRequest& request);

// The most bytes a request may take: a command line is far shorter.
inline constexpr std::size_t kMaxControlRequest = 1 << 20;

// Sends what opens a request on the connection fd: its length, with the descriptors out and err
// beside it. Only system calls: a child process of a threaded program may use it.
bool sendRequestHeader(int fd, uint32_t length, int out, int err);

// How handing a command to a running console ended.
struct Forwarding {
    enum class Status {
        NoConsole,  // no console listens at the socket: orbelctl runs the command itself
        Done,       // the console carried the command out; exitCode is its exit code
        Failed,     // a console listens but the command did not come back; problem says why
    };
    Status status = Status::NoConsole;
    int exitCode = 0;
    std::string problem;
};

// Has the console listening at socketPath carry out the command line (argv[1..]), writing to the
// descriptors out and err (this process's stdout and stderr).
Forwarding forwardToConsole(const std::string& socketPath, int argc, const char* const* argv,
                            int out = 1, int err = 2);

}  // namespace orbel
