#include "control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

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
    reap(true);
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
        auto command = std::make_unique<Command>();
        Command* running = command.get();
        running->thread = std::thread([this, connection, running] {
            serve(connection);
            running->ended = true;
        });
        m_commands.push_back(std::move(command));
    }
}

void ControlServer::serve(int connection) {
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
        std::string line = "orbelctl";
        for (const std::string& argument : request.arguments) line += " " + argument;
        m_log.info("control socket: %s\n", line.c_str());
        const int32_t code = m_runner(request, streams[0], streams[1]);
        [[maybe_unused]] const ssize_t sent = ::send(connection, &code, sizeof code, MSG_NOSIGNAL);
    } else {
        m_log.warning("control socket: a request that is not orbelctl's was dropped\n");
    }
    for (int fd : streams) {
        if (fd >= 0) ::close(fd);
    }
    ::close(connection);
}

void ControlServer::reap(bool all) {
    std::list<std::unique_ptr<Command>> ended;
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
