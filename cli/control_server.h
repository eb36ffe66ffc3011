#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control_socket.h"

namespace orbel {

class Logger;

// Listens at the control socket while the window is open and carries out the commands orbelctl
// hands it, each on a thread of its own, writing to that orbelctl's stdout and stderr. Only a
// program of the user the console runs as is served: any other connection is closed unread, and
// the socket and its folder admit nobody else.
class ControlServer {
public:
    // Runs one command for the request; out and err are orbelctl's descriptors (the runner must
    // not close them). Returns the command's exit code.
    using Runner = std::function<int(const ControlRequest& request, int out, int err)>;

    // The most commands carried out at once; a further orbelctl is told the console is busy.
    static constexpr int kMostCommands = 16;

    ControlServer(Logger& log, Runner runner);
    // Stops listening and waits for the commands under way (end them first, by interrupting the
    // console, for a quick stop).
    ~ControlServer();

    // Listens at path; "" when listening, otherwise why not. A socket of a console still running
    // there is left alone; one left behind by a console that ended is replaced.
    std::string start(const std::string& path);
    void stop();

private:
    struct Command {
        std::thread thread;
        std::atomic<bool> ended{false};
    };
    void acceptConnections();
    void serve(int connection);
    // Joins the commands that have ended.
    void reap(bool all);

    Logger& m_log;
    Runner m_runner;
    std::string m_path;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptor;
    std::mutex m_commandsLock;
    std::list<std::unique_ptr<Command>> m_commands;  // guarded by m_commandsLock
};

}  // namespace orbel
