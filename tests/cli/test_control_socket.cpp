// The console's control socket: what orbelctl hands over, who may hand it, and where it lies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/control_server.h"
#include "cli/control_socket.h"
#include "diag_capture.h"
#include "log/logger.h"

namespace orbel {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/orbel-control-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string readAllFrom(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

TEST(ControlRequest, SurvivesTheTripAndRefusesEveryCutOrAddition) {
    const ControlRequest request{{"set-name", "--ip", "10.0.0.5", "Lobby \xe2\x9c\x93", ""},
                                 "/home/installer/site",
                                 "/home/installer/.local/share/zelvan-orbel/XMLTEST.XML",
                                 "eth1"};
    const std::vector<char> bytes = encodeControlRequest(request);
    ControlRequest back;
    ASSERT_TRUE(decodeControlRequest(bytes, back));
    EXPECT_EQ(back.arguments, request.arguments);
    EXPECT_EQ(back.workingFolder, request.workingFolder);
    EXPECT_EQ(back.modeFile, request.modeFile);
    EXPECT_EQ(back.interfaceFromEnvironment, request.interfaceFromEnvironment);

    for (size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
        EXPECT_FALSE(decodeControlRequest(cut, back)) << "cut at " << size;
    }
    std::vector<char> longer = bytes;
    longer.push_back('x');
    EXPECT_FALSE(decodeControlRequest(longer, back));
    std::vector<char> foreign = bytes;
    foreign[0] ^= 0x20;
    EXPECT_FALSE(decodeControlRequest(foreign, back));
}

// A server at a socket in a folder of the test's own, whose commands print their arguments.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_socket = m_folder.path() + "/zelvan-orbel/control.sock";
        ASSERT_EQ(m_server.start(m_socket), "");
    }

    // Runs argv through the server as orbelctl does; out holds what the command printed.
    Forwarding forward(const std::vector<const char*>& argv, std::string& out) {
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        const Forwarding result =
            forwardToConsole(m_socket, static_cast<int>(argv.size()), argv.data(), pipe[1], 2);
        ::close(pipe[1]);
        out = readAllFrom(pipe[0]);
        ::close(pipe[0]);
        return result;
    }

    TempFolder m_folder;
    std::string m_socket;
    Logger m_log{false};
    std::atomic<int> m_commands{0};
    ControlServer m_server{m_log, [this](const ControlRequest& request, int out, int) {
                               ++m_commands;
                               std::string line;
                               for (const std::string& a : request.arguments) line += a + ";";
                               line += "in " + request.workingFolder + "\n";
                               EXPECT_EQ(::write(out, line.data(), line.size()),
                                         static_cast<ssize_t>(line.size()));
                               return request.arguments.size() == 1 ? 0 : 3;
                           }};
};

TEST_F(ControlServerTest, CarriesOutTheCommandWithOrbelctlsOutputAndReturnsItsExitCode) {
    std::string out;
    const Forwarding one = forward({"orbelctl", "scan"}, out);
    ASSERT_EQ(one.status, Forwarding::Status::Done) << one.problem;
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(out, "scan;in " + fs::current_path().string() + "\n");

    const Forwarding two = forward({"orbelctl", "get-name", "--ip", "10.0.0.5"}, out);
    ASSERT_EQ(two.status, Forwarding::Status::Done);
    EXPECT_EQ(two.exitCode, 3);
    EXPECT_EQ(out, "get-name;--ip;10.0.0.5;in " + fs::current_path().string() + "\n");
}

TEST_F(ControlServerTest, OnlyTheUserMayEnterAndTheSocketIsGoneWhenTheServerStops) {
    struct stat folder {};
    struct stat socket {};
    ASSERT_EQ(::stat(fs::path(m_socket).parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(m_socket.c_str(), &socket), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket.st_mode & 077, 0u);
    EXPECT_EQ(folder.st_uid, ::geteuid());

    m_server.stop();
    EXPECT_FALSE(fs::exists(m_socket));
    std::string out;
    EXPECT_EQ(forward({"orbelctl", "scan"}, out).status, Forwarding::Status::NoConsole);
}

// Connects to path as user uid in a child process and hands over request as orbelctl does, with
// the child's stdout and stderr; what the child saw: 0 the server closed the connection without a
// result, 1 it could not connect, 2 a result came back. The child makes only system calls: the
// parent has threads.
int connectAs(uid_t uid, const std::string& path, const std::vector<char>& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(9);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        (void)sendRequestHeader(fd, static_cast<uint32_t>(request.size()), 1, 2);
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        int32_t code = 0;
        ::_exit(::recv(fd, &code, sizeof code, MSG_WAITALL) == sizeof code ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ControlServerTest, AnotherUserIsRefusedByTheFolderAndByTheServer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const uid_t nobody = 65534;
    const std::vector<char> request = encodeControlRequest({{"scan"}, "/", "", ""});
    // The folder keeps the other user out before the server is reached.
    EXPECT_EQ(connectAs(nobody, m_socket, request), 1);

    // Opened up on purpose, the server itself still turns the stranger away unserved.
    DiagCapture diag(m_log);
    fs::permissions(m_folder.path(), fs::perms::all);
    fs::permissions(fs::path(m_socket).parent_path(), fs::perms::all);
    fs::permissions(m_socket, fs::perms::all);
    EXPECT_EQ(connectAs(nobody, m_socket, request), 0);
    EXPECT_EQ(m_commands, 0);
    EXPECT_TRUE(diag.contains("refused a connection of user 65534"));
    // The same request from the user is served: only the user made the difference.
    EXPECT_EQ(connectAs(::geteuid(), m_socket, request), 2);
    EXPECT_EQ(m_commands, 1);
}

// What an orbelctl whose command the console is closing on saw: its result and its stderr.
struct Abandoned {
    Forwarding result;
    std::string err;
};

// A stop ends every command at once, whatever holds it: one that waits for the console's close,
// one whose orbelctl does not read its output, and one that does not end at all. Each orbelctl
// hears that the console closed and exits non-zero.
TEST(ControlServerStop, EndsTheCommandsAndTellsTheirOrbelctlAtOnce) {
    TempFolder folder;
    const std::string socket = folder.path() + "/zelvan-orbel/control.sock";
    Logger log(false);
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    std::atomic<bool> stuckEnded{false};
    ControlServer server(log, [&](const ControlRequest& request, int out, int) {
        const std::atomic<bool>* cancel = ControlServer::commandCancel();
        const std::string what = request.arguments.at(0);
        ++started;
        if (what == "flood") {
            // Far more than a pipe holds, to a reader that never reads.
            std::FILE* stream = openClientStream(out, true, cancel);
            const std::string line(1000, 'x');
            for (int k = 0; k < 1000 && std::fprintf(stream, "%s\n", line.c_str()) > 0; ++k) {
            }
            std::fclose(stream);
        } else if (what == "wait") {
            while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            // Deaf to the close: ends only when the test lets it (bounded).
            for (int k = 0; k < 6000 && !release; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stuckEnded = true;
        }
        return 0;
    });
    ASSERT_EQ(server.start(socket), "");

    const std::vector<std::string> commands = {"flood", "wait", "stuck"};
    std::vector<Abandoned> seen(commands.size());
    std::vector<int> unread;
    std::vector<std::thread> clients;
    for (size_t k = 0; k < commands.size(); ++k) {
        int out[2];
        int err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        unread.push_back(out[0]);
        clients.emplace_back([&, k, out1 = out[1], err0 = err[0], err1 = err[1]] {
            const char* argv[] = {"orbelctl", commands[k].c_str()};
            seen[k].result = forwardToConsole(socket, 2, argv, out1, err1);
            ::close(out1);
            ::close(err1);
            // What came before the result; a command still running may hold the pipe open.
            ::fcntl(err0, F_SETFL, O_NONBLOCK);
            char buffer[512];
            const ssize_t got = ::read(err0, buffer, sizeof buffer);
            if (got > 0) seen[k].err.assign(buffer, static_cast<size_t>(got));
            ::close(err0);
        });
    }
    for (int k = 0; k < 2000 && started < 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(started, 3);

    // The stop returns although one command never ends by itself (bounded for a loaded machine;
    // the stop itself waits at most ControlServer::kCloseWaitMs).
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        server.stop();
        stopped = true;
    });
    for (int k = 0; k < 2000 && !stopped; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(stuckEnded);
    for (std::thread& client : clients) client.join();
    for (size_t k = 0; k < commands.size(); ++k) {
        SCOPED_TRACE(commands[k]);
        EXPECT_EQ(seen[k].result.status, Forwarding::Status::Done) << seen[k].result.problem;
        EXPECT_EQ(seen[k].result.exitCode, 1);
        EXPECT_EQ(seen[k].err, "orbelctl: the console closed before the command finished\n");
    }
    release = true;
    stopping.join();
    for (int k = 0; k < 2000 && !stuckEnded; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stuckEnded);
    for (int fd : unread) ::close(fd);
}

TEST(ControlFolder, IsRefusedUnlessItIsAPrivateFolderOfTheUser) {
    TempFolder base;
    const std::string socket = base.path() + "/zelvan-orbel/control.sock";
    const fs::path folder = fs::path(socket).parent_path();
    EXPECT_EQ(prepareControlFolder(socket), "");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_NE(prepareControlFolder(socket).find("may be entered by other users"),
              std::string::npos);

    fs::remove(folder);
    fs::create_directory(base.path() + "/elsewhere");
    fs::create_directory_symlink(base.path() + "/elsewhere", folder);
    EXPECT_NE(prepareControlFolder(socket).find("is not a folder"), std::string::npos);

    if (::geteuid() == 0) {
        fs::remove(folder);
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_NE(prepareControlFolder(socket).find("belongs to another user"), std::string::npos);
    }
}

// Sets environment variables for one scope (null: unset) and puts them back after it.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name);
            m_saved.emplace_back(
                name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
            if (value != nullptr) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

struct SocketPlace {
    const char* runtime;
    const char* state;
    const char* home;
    std::string expected;
};

TEST(ControlSocketPath, LiesInTheRuntimeFolderOrAFolderOfTheUser) {
    const std::string longHome = "/home/" + std::string(100, 'h');
    const std::string systemRuntime = "/run/user/" + std::to_string(::geteuid());
    struct stat status {};
    const bool systemRuntimeIsPrivate = ::lstat(systemRuntime.c_str(), &status) == 0 &&
                                        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
                                        (status.st_mode & 077) == 0;
    const SocketPlace places[] = {
        {"/run/user/1000", "/s", "/home/a", "/run/user/1000/zelvan-orbel/control.sock"},
        // Never a fixed name in /tmp, which any user could make first.
        {"relative/run", nullptr, "/home/a",
         "/home/a/.local/state/zelvan-orbel/control/control.sock"},
        {nullptr, nullptr, "/home/a", "/home/a/.local/state/zelvan-orbel/control/control.sock"},
        {nullptr, "/var/state", "/home/a", "/var/state/zelvan-orbel/control/control.sock"},
        {nullptr, "relative", "/home/a", "/home/a/.local/state/zelvan-orbel/control/control.sock"},
        {nullptr, nullptr, longHome.c_str(),
         systemRuntimeIsPrivate ? systemRuntime + "/zelvan-orbel/control.sock"
                                : longHome + "/.local/state/zelvan-orbel/control/control.sock"},
    };
    for (const SocketPlace& place : places) {
        ScopedEnvironment env({{"XDG_RUNTIME_DIR", place.runtime},
                               {"XDG_STATE_HOME", place.state},
                               {"HOME", place.home}});
        const std::string path = controlSocketPath();
        EXPECT_EQ(path, place.expected) << (place.runtime ? place.runtime : "(no runtime)");
        EXPECT_NE(path.rfind("/tmp/", 0), 0u) << path;
    }
}

TEST(ControlFolder, IsMadeWithTheFoldersAboveItForTheUserAlone) {
    TempFolder base;
    const std::string socket = base.path() + "/state/zelvan-orbel/control/control.sock";
    EXPECT_EQ(prepareControlFolder(socket), "");
    for (const char* folder : {"/state", "/state/zelvan-orbel", "/state/zelvan-orbel/control"}) {
        EXPECT_EQ(fs::status(base.path() + folder).permissions() & fs::perms::all,
                  fs::perms::owner_all)
            << folder;
    }
}

}  // namespace
}  // namespace orbel
