#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control_socket.h"

namespace orbel {

class Logger;

// A stream writing to fd (a copy of one of orbelctl's descriptors) that never waits for a reader
// that does not read: once cancel is set, a write that cannot go on at once fails. buffered:
// line buffered, else unbuffered. None when it cannot be made.
std::FILE* openClientStream(int fd, bool buffered, const std::atomic<bool>* cancel);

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

    // The most a stop waits for the commands under way once they were told the console closes.
    static constexpr int kCloseWaitMs = 1500;

    ControlServer(Logger& log, Runner runner);
    // stop().
    ~ControlServer();

    // Listens at path; "" when listening, otherwise why not. A socket of a console still running
    // there is left alone; one left behind by a console that ended is replaced.
    std::string start(const std::string& path);
    // Stops listening and ends the commands under way: each is told to stop (commandCancel()),
    // its orbelctl gets "the console closed before the command finished" on its stderr and exit
    // code 1 at once, and nothing more is written to it. Waits at most kCloseWaitMs for the
    // commands to end (interrupt the console first so that their exchanges end at once); one
    // still running then is left to end on its own, and logged.
    void stop();

    // The flag of the command running on this thread: set once the console closes. None on a
    // thread that is no command's.
    static const std::atomic<bool>* commandCancel();

private:
    struct Command {
        std::thread thread;
        std::atomic<bool> ended{false};
        std::atomic<bool> cancel{false};
        // The connection and orbelctl's stderr while the command runs; answered once its exit
        // code was sent (by the command, or by a stop for it).
        std::mutex lock;
        int connection = -1;
        int err = -1;
        bool answered = false;
    };
    void acceptConnections();
    void serve(Command& command);
    // Sends code to the command's orbelctl unless it has had one; with notice, writes it to its
    // stderr first without waiting, and ends the connection.
    static void answer(Command& command, int32_t code, const char* notice);
    // Joins the commands that have ended.
    void reap(bool all);

    Logger& m_log;
    Runner m_runner;
    std::string m_path;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptor;
    std::mutex m_commandsLock;
    std::list<std::shared_ptr<Command>> m_commands;  // guarded by m_commandsLock
};

}  // namespace orbel
