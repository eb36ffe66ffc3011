/*
 * Carries an orbelctl command line to a running console over a Unix socket and brings the exit
 * code back. forwardToConsole connects, checks the peer's user, sends a length together with two
 * descriptors, then the encoded request, and blocks until a code arrives or the connection ends.
 * The encoder and decoder must agree on the order of the fields, since the bytes carry no field
 * names. The folder functions make and check the place where the server binds its socket.
 */
#include "control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "modes/mode_store.h"

namespace orbel {

namespace {

constexpr uint32_t kRequestMagic = 0x4f524231;  // "ORB1"

// Words keep the machine's own byte order, which suits a Unix socket because both ends run on one
// machine.
void putWord(std::vector<char>& bytes, uint32_t word) {
    const char* raw = reinterpret_cast<const char*>(&word);
    bytes.insert(bytes.end(), raw, raw + sizeof word);
}

// The length goes first, so a text may hold any byte, even zero. "eth0" takes eight bytes: four
// for the length and four for the characters.
void putText(std::vector<char>& bytes, const std::string& text) {
    putWord(bytes, static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Reads from a request's bytes, refusing to run past their end.
class RequestReader {
public:
    explicit RequestReader(const std::vector<char>& bytes) : m_bytes(bytes) {}
    bool word(uint32_t& word) {
        // m_at never passes the end, so this subtraction cannot wrap below zero.
        if (m_bytes.size() - m_at < sizeof word) return false;
        std::memcpy(&word, m_bytes.data() + m_at, sizeof word);
        m_at += sizeof word;
        return true;
    }
    bool text(std::string& text) {
        uint32_t size = 0;
        // The length comes from the sender and is held against the bytes left before anything is
        // copied: a length of 200 with 10 bytes left fails. The position then stays behind the
        // length word, so a reader that has failed is not to be used further.
        if (!word(size) || m_bytes.size() - m_at < size) return false;
        text.assign(m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    // Only a reference: the vector must outlive the reader.
    const std::vector<char>& m_bytes;
    std::size_t m_at = 0;
};

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // One send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string workingFolder() {
    std::vector<char> buffer(4096);
    // The buffer doubles only when the path did not fit, from 4096 bytes up to 524288 on the
    // eighth try. Any other error, or a still longer path, gives an empty string.
    for (int tries = 0; tries < 8; ++tries) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

}  // namespace

// The descriptors travel as ancillary data beside the four length bytes, because a stream socket
// needs some ordinary data to carry them. The receiver gets descriptors of its own; out and err
// stay open here.
bool sendRequestHeader(int fd, uint32_t length, int out, int err) {
    iovec part{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // The server works out the number of descriptors from this length and accepts exactly two.
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int streams[2] = {out, err};
    std::memcpy(CMSG_DATA(header), streams, sizeof streams);
    for (;;) {
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A partial send counts as failure and is not resumed, as the server wants the whole
        // length and both descriptors in one message.
        return sent == static_cast<ssize_t>(sizeof length);
    }
}

std::string controlSocketPath() {
    const uid_t uid = ::geteuid();
    const auto absolute = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        // A relative folder is to be ignored, as the XDG rules say.
        return value != nullptr && value[0] == '/' ? value : "";
    };
    // This path is returned whatever its length; ControlServer::start and forwardToConsole each
    // check that it fits a socket address.
    if (const std::string runtime = absolute("XDG_RUNTIME_DIR"); !runtime.empty()) {
        return runtime + "/zelvan-orbel/control.sock";
    }
    // Without a runtime folder, a folder of the user's own state, where the console keeps its
    // log: nobody else can make it first, as anybody could a fixed name in /tmp.
    std::string state = absolute("XDG_STATE_HOME");
    if (state.empty()) {
        const std::string home = absolute("HOME");
        state = (home.empty() ? std::string("/") : home) + "/.local/state";
    }
    const std::string path = state + "/zelvan-orbel/control/control.sock";
    // Strictly less, to leave room for the closing zero: 107 characters fit, 108 do not.
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    // A socket's path must fit in 108 bytes. The system's runtime folder of the user, when it
    // is there and the user's, is short; otherwise the path stays and the console says it is
    // too long (orbelctl then runs its commands itself).
    const std::string system = "/run/user/" + std::to_string(uid);
    struct stat status {};
    // lstat does not follow a link, so only a real folder counts. The mask refuses any right for
    // group or others: 0700 passes, 0755 does not.
    if (::lstat(system.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == uid &&
        (status.st_mode & 077) == 0) {
        return system + "/zelvan-orbel/control.sock";
    }
    return path;
}

std::string prepareControlFolder(const std::string& socketPath) {
    // The path must contain a slash. For /a/b/c/control.sock the folder is /a/b/c; the loop makes
    // /a and /a/b, and the last mkdir makes /a/b/c.
    const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    // The folders above it are made too (for the user alone) where they are missing: a fresh
    // account has no state folder yet.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string above = folder.substr(0, slash);
        if (::mkdir(above.c_str(), 0700) != 0 && errno != EEXIST) {
            return "cannot make " + above + ": " + std::strerror(errno);
        }
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot make " + folder + ": " + std::strerror(errno);
    }
    // An existing folder was accepted above without a look at its owner or mode, so it is checked
    // now, before a socket is put there.
    return controlFolderProblem(folder);
}

std::string controlFolderProblem(const std::string& folder) {
    struct stat status {};
    // Not followed: a link there could lead into a folder somebody else controls.
    if (::lstat(folder.c_str(), &status) != 0) {
        return "cannot look at " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) return folder + " is not a folder";
    if (status.st_uid != ::geteuid()) return folder + " belongs to another user";
    if ((status.st_mode & 077) != 0) return folder + " may be entered by other users";
    return {};
}

// decodeControlRequest reads the fields in exactly this order; a change here needs the same change
// there.
std::vector<char> encodeControlRequest(const ControlRequest& request) {
    std::vector<char> bytes;
    putWord(bytes, kRequestMagic);
    putText(bytes, request.workingFolder);
    putText(bytes, request.modeFile);
    putText(bytes, request.interfaceFromEnvironment);
    putWord(bytes, static_cast<uint32_t>(request.arguments.size()));
    for (const std::string& argument : request.arguments) putText(bytes, argument);
    return bytes;
}

// On false, request may already be partly filled and must be dropped, as ControlServer::serve
// does.
bool decodeControlRequest(const std::vector<char>& bytes, ControlRequest& request) {
    RequestReader reader(bytes);
    uint32_t magic = 0;
    uint32_t count = 0;
    if (!reader.word(magic) || magic != kRequestMagic || !reader.text(request.workingFolder) ||
        !reader.text(request.modeFile) || !reader.text(request.interfaceFromEnvironment) ||
        !reader.word(count)) {
        return false;
    }
    request.arguments.clear();
    // Nothing is reserved from count, which the sender chose: a huge count on a short request ends
    // at the first text that is not there.
    for (uint32_t k = 0; k < count; ++k) {
        std::string argument;
        if (!reader.text(argument)) return false;
        request.arguments.push_back(std::move(argument));
    }
    // Bytes left over after the last argument make the request invalid too.
    return reader.atEnd();
}

// The result stays as constructed when nobody listens, the path is too long or no socket can be
// made. It is Failed, with a problem text, when something went wrong after or while reaching a
// listener, and Done once a whole exit code came back.
Forwarding forwardToConsole(const std::string& socketPath, int argc, const char* const* argv,
                            int out, int err) {
    Forwarding result;
    sockaddr_un address{};
    if (socketPath.size() >= sizeof address.sun_path) return result;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No socket, or one left behind by a console that has ended: nobody listens.
        const int error = errno;
        ::close(fd);
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) return result;
        result.status = Forwarding::Status::Failed;
        result.problem =
            "cannot reach the running console at " + socketPath + ": " + std::strerror(error);
        return result;
    }
    // Set ahead of the steps below, so that each early return from here on reports a failure.
    result.status = Forwarding::Status::Failed;
    // Only a console of this user gets this process's output and command line.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        result.problem = "the program listening at " + socketPath + " is not this user's console";
        return result;
    }

    ControlRequest request;
    // Starts at 1 to leave out the program's name.
    for (int k = 1; k < argc; ++k) request.arguments.emplace_back(argv[k]);
    request.workingFolder = workingFolder();
    request.modeFile = defaultModeFilePath();
    // The console's own environment may differ, so the value goes along; interfaceOption reads it
    // from the session there.
    if (const char* named = std::getenv("ORBEL_INTERFACE"))
        request.interfaceFromEnvironment = named;
    const std::vector<char> bytes = encodeControlRequest(request);
    // The server drops a request above the same limit, so it is caught here, where the user can be
    // told why.
    if (bytes.size() > kMaxControlRequest) {
        ::close(fd);
        result.problem = "the command line is too long to hand to the running console";
        return result;
    }
    // Text still buffered in this process must come out before the console starts writing to the
    // same outputs.
    std::fflush(stdout);
    std::fflush(stderr);
    if (!sendRequestHeader(fd, static_cast<uint32_t>(bytes.size()), out, err) ||
        !sendAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        result.problem = "the running console did not take the command (" + socketPath + ")";
        return result;
    }
    int32_t code = 0;
    std::size_t got = 0;
    // The four bytes may arrive in pieces. There is no time limit, since a command may run long; a
    // closed connection ends the wait.
    while (got < sizeof code) {
        const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&code) + got, sizeof code - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A console that closes in order tries to send code 1 first, and that counts as Done; this is
    // for a connection that ended without a whole code.
    if (got < sizeof code) {
        result.problem =
            "the running console ended the command without its result (was the "
            "window closed?)";
        return result;
    }
    result.status = Forwarding::Status::Done;
    result.exitCode = code;
    return result;
}

}  // namespace orbel
