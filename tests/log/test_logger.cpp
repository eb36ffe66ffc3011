/*
 * Checks where a log record goes and what form it has there: a sink function, standard error and a
 * file. The sink and the file get every level, whereas the minimum level holds back lines on
 * standard error only. The file tests work in a folder of their own, and the path test sets
 * environment variables that are put back after each row. One more test shows that two loggers do
 * not share a sink.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log/logger.h"

namespace orbel {
namespace {

using Line = std::pair<LogLevel, std::string>;

bool endsWith(const std::string& text, const std::string& tail) {
    // The length is compared first, because the subtraction below would wrap round for a text
    // shorter than the tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty string, so a missing log shows up as a failed
    // comparison in the test.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of its own under the system's temporary folder, removed afterwards.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart.
        m_folder = std::filesystem::temp_directory_path() /
                   ("orbel-log-test-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an aborted run with the same process id may have left. The folder is not
        // created here, so a test that needs it to exist must make it.
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied into a string, since the pointer from getenv may no longer be
        // valid once the variable is changed.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set before, which is different from set to
        // an empty text, so it is removed again.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(Logger, TheSinkGetsEveryRecordAsOneLine) {
    // The minimum is Error, yet the debug, info and warning records below must still reach the
    // sink.
    Logger log(false, LogLevel::Error);
    std::vector<Line> lines;
    log.setSink(
        [&lines](LogLevel level, const std::string& text) { lines.emplace_back(level, text); });
    // Only the newline is dropped; the space before it stays, as the expected text shows.
    log.debug("Broadcast IP:%d.%d.%d.%d \n", 10, 77, 255, 255);
    log.info("%s", "no newline");
    log.warning("command result: %d\n", -1);
    log.error("ERROR at %s[%d]\n", "DataRead", 7);
    log.log(LogLevel::Info, "\nInitialising Winsock...");
    // The newline between the words becomes a space, while the two at the end disappear.
    log.info("two\nparts\n\n");
    // A lone newline is still a record and arrives as an empty line.
    log.debug("\n");
    const std::vector<Line> expected = {
        {LogLevel::Debug, "Broadcast IP:10.77.255.255 "}, {LogLevel::Info, "no newline"},
        {LogLevel::Warning, "command result: -1"},        {LogLevel::Error, "ERROR at DataRead[7]"},
        {LogLevel::Info, "Initialising Winsock..."},      {LogLevel::Info, "two parts"},
        {LogLevel::Debug, ""},
    };
    EXPECT_EQ(lines, expected);
    // An empty function takes the sink away, so the next record must not lengthen the list.
    log.setSink({});
    log.info("after removal");
    EXPECT_EQ(lines.size(), expected.size());
}

TEST(Logger, StderrGetsLinesAtTheMinimumAndAbove) {
    struct Row {
        bool toStderr;
        LogLevel minimum;
        std::vector<std::string> shown;
    };
    const std::vector<Row> rows = {
        {true, LogLevel::Info, {"an info line", "a warning line", "an error line"}},
        {true, LogLevel::Warning, {"a warning line", "an error line"}},
        {true,
         LogLevel::Debug,
         {"a debug line", "an info line", "a warning line", "an error line"}},
        {false, LogLevel::Debug, {}},
    };
    const std::vector<std::string> all = {"a debug line", "an info line", "a warning line",
                                          "an error line"};
    for (const Row& row : rows) {
        ::testing::internal::CaptureStderr();
        {
            // The logger lives in an inner block, so it is gone before the captured text is
            // collected.
            Logger log(row.toStderr, row.minimum);
            log.debug("a debug line\n");
            log.info("an info line\n");
            log.warning("a warning line\n");
            log.error("an error line\n");
        }
        const std::string text = ::testing::internal::GetCapturedStderr();
        for (const std::string& line : all) {
            const bool shown =
                std::find(row.shown.begin(), row.shown.end(), line) != row.shown.end();
            EXPECT_EQ(text.find(line) != std::string::npos, shown)
                << line << " with minimum " << static_cast<int>(row.minimum) << ":\n"
                << text;
        }
        // The search above finds only known lines; counting newlines also catches a line written
        // twice or an unexpected one.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')),
                  row.shown.size());
    }
}

TEST_F(LogFolder, AnOpenedFileGetsDebugAndAboveWithTimeAndLevel) {
    // Neither m_folder nor its state subfolder exists yet, so openFile has to create the folders
    // on the way.
    const std::filesystem::path path = m_folder / "state" / "console.log";
    Logger log(false, LogLevel::Error);
    log.info("before the file\n");
    ASSERT_TRUE(log.openFile(path.string()));
    log.debug("pTargetIp IP:%d.%d.%d.%d \n", 10, 77, 0, 1);
    log.warning("connect error\n");
    // The logger is still open here, so each line must have reached the file without waiting for
    // it to be closed.
    std::string text = readFile(path);
    EXPECT_EQ(text.find("before the file"), std::string::npos);
    std::istringstream lines(text);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, third));
    // "YYYY-MM-DD HH:MM:SS.mmm level text"
    EXPECT_EQ(first.substr(4, 1) + first.substr(7, 1) + first.substr(13, 1), "--:") << first;
    EXPECT_NE(first.find(" debug "), std::string::npos) << first;
    EXPECT_TRUE(endsWith(first, " pTargetIp IP:10.77.0.1 ")) << first;
    EXPECT_NE(second.find(" warning "), std::string::npos) << second;
    EXPECT_TRUE(endsWith(second, " connect error")) << second;

    // A second logger appends to the same file.
    {
        // The first logger still holds the file open. The count of three below shows that opening
        // it again did not empty it.
        Logger again(false);
        ASSERT_TRUE(again.openFile(path.string()));
        again.error("third line\n");
    }
    text = readFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find("pTargetIp"), std::string::npos);
}

TEST_F(LogFolder, AFileThatCannotBeOpenedIsRefusedAndLoggingGoesOn) {
    std::filesystem::create_directories(m_folder);
    // A path below a regular file can never be a file.
    const std::filesystem::path blocker = m_folder / "plain";
    // The temporary stream closes at the end of this statement, so the regular file is in place
    // before openFile tries to go below it.
    std::ofstream(blocker) << "x";
    Logger log(false);
    std::vector<std::string> lines;
    log.setSink([&lines](LogLevel, const std::string& text) { lines.push_back(text); });
    EXPECT_FALSE(log.openFile((blocker / "console.log").string()));
    log.info("still logging\n");
    EXPECT_EQ(lines, std::vector<std::string>{"still logging"});
}

TEST(LoggerPath, DefaultFileFollowsTheStateFolder) {
    struct Row {
        const char* state;
        const char* home;
        const char* expected;
    };
    // An unset, an empty and a relative state folder all fall back to .local/state under the home
    // folder; only an absolute one is used as given.
    const std::vector<Row> rows = {
        {"/var/state", "/home/op", "/var/state/zelvan-orbel/console.log"},
        {nullptr, "/home/op", "/home/op/.local/state/zelvan-orbel/console.log"},
        {"", "/home/op", "/home/op/.local/state/zelvan-orbel/console.log"},
        {"relative/state", "/home/op", "/home/op/.local/state/zelvan-orbel/console.log"},
    };
    for (const Row& row : rows) {
        // Both variables are set for each row and restored at the end of its pass, so the rows
        // cannot affect each other.
        ScopedEnv state("XDG_STATE_HOME", row.state);
        ScopedEnv home("HOME", row.home);
        EXPECT_EQ(Logger::defaultFilePath("console.log"), row.expected)
            << (row.state ? row.state : "(unset)");
    }
}

TEST(Logger, TwoLoggersHaveTheirOwnSinks) {
    Logger first(false);
    Logger second(false);
    std::vector<std::string> a, b;
    first.setSink([&a](LogLevel, const std::string& text) { a.push_back(text); });
    second.setSink([&b](LogLevel, const std::string& text) { b.push_back(text); });
    // Each logger writes once, so a shared sink would show up as a missing or extra line in one of
    // the two lists.
    first.info("one");
    second.info("two");
    EXPECT_EQ(a, std::vector<std::string>{"one"});
    EXPECT_EQ(b, std::vector<std::string>{"two"});
}

}  // namespace orbel
