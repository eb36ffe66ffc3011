#include "control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "log/logger.h"

namespace orbel {

namespace {

// A request comes right after the connection; a peer that sends nothing is not waited for long.
constexpr int kRequestWaitMs = 5000;

// Waits until fd can be read, at most the time left of the request's wait.
bool readable(int fd, int waitMs) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        if (!readable(fd, kRequestWaitMs)) return false;
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The request's length and orbelctl's two descriptors; false (with none kept open) otherwise.
bool readHeader(int fd, uint32_t& length, int streams[2]) {
    if (!readable(fd, kRequestWaitMs)) return false;
    iovec part{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    std::vector<int> received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < count; ++k) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header) + k * sizeof(int), sizeof descriptor);
            received.push_back(descriptor);
        }
    }
    const bool whole = got == static_cast<ssize_t>(sizeof length) && received.size() == 2 &&
                       (message.msg_flags & MSG_CTRUNC) == 0;
    if (!whole) {
        for (int descriptor : received) ::close(descriptor);
        return false;
    }
    streams[0] = received[0];
    streams[1] = received[1];
    return true;
}

thread_local const std::atomic<bool>* t_commandCancel = nullptr;

// How long a write to orbelctl's output waits for room before it looks at the cancel flag again.
constexpr int kRoomWaitMs = 100;

const char* kClosedNotice = "orbelctl: the console closed before the command finished\n";

// A descriptor of its own for writing to fd that does not wait: a pipe or terminal is opened
// anew without waiting (its own file status, so orbelctl's descriptor stays as it was); anything
// else is a copy, where a socket is written without waiting and a file does not wait for a
// reader. -1 when none can be made.
int writerFor(int fd, bool& socket) {
    struct stat status {};
    socket = false;
    if (::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) return own;
    }
    socket = ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

struct ClientStream {
    int fd;
    bool socket;
    const std::atomic<bool>* cancel;
};

ssize_t writeClient(void* cookie, const char* data, size_t size) {
    auto* stream = static_cast<ClientStream*>(cookie);
    size_t done = 0;
    while (done < size) {
        if (stream->cancel != nullptr && stream->cancel->load()) break;
        const ssize_t n = stream->socket ? ::send(stream->fd, data + done, size - done,
                                                  MSG_DONTWAIT | MSG_NOSIGNAL)
                                         : ::write(stream->fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{stream->fd, POLLOUT, 0};
            ::poll(&entry, 1, kRoomWaitMs);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

int closeClient(void* cookie) {
    auto* stream = static_cast<ClientStream*>(cookie);
    const int closed = ::close(stream->fd);
    delete stream;
    return closed;
}

// Writes text to fd if it can be written at once, for a last word to an orbelctl.
void writeAtOnce(int fd, const char* text) {
    bool socket = false;
    const int own = writerFor(fd, socket);
    if (own < 0) return;
    if (socket) {
        [[maybe_unused]] const ssize_t n =
            ::send(own, text, std::strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        // A file copy may wait for the disk, never for a reader.
        [[maybe_unused]] const ssize_t n = ::write(own, text, std::strlen(text));
    }
    ::close(own);
}

}  // namespace

std::FILE* openClientStream(int fd, bool buffered, const std::atomic<bool>* cancel) {
    bool socket = false;
    const int own = writerFor(fd, socket);
    if (own < 0) return nullptr;
    auto* cookie = new ClientStream{own, socket, cancel};
    std::FILE* stream = ::fopencookie(
        cookie, "w", cookie_io_functions_t{nullptr, writeClient, nullptr, closeClient});
    if (stream == nullptr) {
        closeClient(cookie);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, buffered ? _IOLBF : _IONBF, 0);
    return stream;
}

const std::atomic<bool>* ControlServer::commandCancel() { return t_commandCancel; }

ControlServer::ControlServer(Logger& log, Runner runner)
    : m_log(log), m_runner(std::move(runner)) {}

ControlServer::~ControlServer() { stop(); }

std::string ControlServer::start(const std::string& path) {
    if (const std::string problem = prepareControlFolder(path); !problem.empty()) return problem;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return "the path is too long: " + path;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // A console that still answers there keeps its socket.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        const bool answered =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (answered) return "another console already listens at " + path;
    }
    ::unlink(path.c_str());

    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return std::string("no socket: ") + std::strerror(errno);
    // Created without any access for others; the folder admits nobody else either.
    const mode_t previous = ::umask(0177);
    const int bound =
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::listen(m_listener, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        const std::string problem =
            std::string("cannot listen at ") + path + ": " + std::strerror(errno);
        ::close(m_listener);
        m_listener = -1;
        return problem;
    }
    m_path = path;
    // orbelctl may end while its command still writes to its output: that must not end the
    // console.
    std::signal(SIGPIPE, SIG_IGN);
    m_acceptor = std::thread([this] { acceptConnections(); });
    m_log.info("control socket: orbelctl commands are taken at %s\n", path.c_str());
    return {};
}

void ControlServer::stop() {
    if (m_acceptor.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &wake, 1);
        m_acceptor.join();
    }
    // Every orbelctl hears at once that the console closes; the commands end at their next
    // request boundary or write.
    std::list<std::shared_ptr<Command>> running;
    {
        std::lock_guard<std::mutex> lock(m_commandsLock);
        running = m_commands;
    }
    for (const auto& command : running) {
        command->cancel = true;
        answer(*command, 1, kClosedNotice);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    auto allEnded = [&running] {
        for (const auto& command : running) {
            if (!command->ended) return false;
        }
        return true;
    };
    while (!allEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reap(false);
    {
        // A command still running holds its own record and ends on its own; its orbelctl has
        // had its answer already.
        std::lock_guard<std::mutex> lock(m_commandsLock);
        for (const auto& command : m_commands) {
            m_log.warning(
                "control socket: a command did not end within %d ms of the close; it "
                "is left to end on its own\n",
                kCloseWaitMs);
            command->thread.detach();
        }
        m_commands.clear();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
        ::unlink(m_path.c_str());
    }
    for (int& fd : m_wake) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void ControlServer::answer(Command& command, int32_t code, const char* notice) {
    std::lock_guard<std::mutex> lock(command.lock);
    if (command.answered || command.connection < 0) return;
    command.answered = true;
    if (notice != nullptr && command.err >= 0) writeAtOnce(command.err, notice);
    [[maybe_unused]] const ssize_t sent =
        ::send(command.connection, &code, sizeof code, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (notice != nullptr) ::shutdown(command.connection, SHUT_RDWR);
}

void ControlServer::acceptConnections() {
    for (;;) {
        pollfd entries[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            m_log.error("control socket: %s\n", std::strerror(errno));
            return;
        }
        if (entries[1].revents != 0) return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            m_log.warning(
                "control socket: refused a connection of user %u (process %d); only "
                "user %u may use this console\n",
                static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid),
                static_cast<unsigned>(::geteuid()));
            ::close(connection);
            continue;
        }
        reap(false);
        std::lock_guard<std::mutex> lock(m_commandsLock);
        if (static_cast<int>(m_commands.size()) >= kMostCommands) {
            m_log.warning("control socket: %d commands run already; one more was turned away\n",
                          kMostCommands);
            ::close(connection);
            continue;
        }
        auto command = std::make_shared<Command>();
        command->connection = connection;
        // The thread holds the record too: one left running by a stop outlives the list.
        command->thread = std::thread([this, command] {
            serve(*command);
            command->ended = true;
        });
        m_commands.push_back(std::move(command));
    }
}

void ControlServer::serve(Command& command) {
    const int connection = command.connection;
    uint32_t length = 0;
    int streams[2] = {-1, -1};
    ControlRequest request;
    std::vector<char> bytes;
    bool taken = readHeader(connection, length, streams);
    if (taken && length <= kMaxControlRequest) {
        bytes.resize(length);
        taken =
            readAll(connection, bytes.data(), bytes.size()) && decodeControlRequest(bytes, request);
    } else {
        taken = false;
    }
    if (taken) {
        {
            std::lock_guard<std::mutex> lock(command.lock);
            command.err = streams[1];
        }
        std::string line = "orbelctl";
        for (const std::string& argument : request.arguments) line += " " + argument;
        m_log.info("control socket: %s\n", line.c_str());
        t_commandCancel = &command.cancel;
        const int32_t code = m_runner(request, streams[0], streams[1]);
        t_commandCancel = nullptr;
        answer(command, code, nullptr);
    } else {
        m_log.warning("control socket: a request that is not orbelctl's was dropped\n");
    }
    std::lock_guard<std::mutex> lock(command.lock);
    command.err = -1;
    command.connection = -1;
    command.answered = true;
    for (int fd : streams) {
        if (fd >= 0) ::close(fd);
    }
    ::close(connection);
}

void ControlServer::reap(bool all) {
    std::list<std::shared_ptr<Command>> ended;
    {
        std::lock_guard<std::mutex> lock(m_commandsLock);
        for (auto it = m_commands.begin(); it != m_commands.end();) {
            if (all || (*it)->ended) {
                ended.push_back(std::move(*it));
                it = m_commands.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& command : ended) command->thread.join();
}

}  // namespace orbel
