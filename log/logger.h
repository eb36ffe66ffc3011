#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>

namespace orbel {

// How much a diagnostic line matters.
enum class LogLevel {
    Debug,    // step-by-step detail: packets, parser, list contents
    Info,     // what the console did: opened, scanned, sent
    Warning,  // something the operator may notice: a box that did not answer, a refused reply
    Error,    // something failed that should have worked: a socket, a file
};

// The console's one logger: every diagnostic line, with its level and a timestamp, to stderr
// and, once a file is opened, to that file. Made once in main and handed down; tests make
// their own and capture the lines. Safe to use from any thread.
class Logger {
public:
    // Writes lines at minimum and above to stderr (none when toStderr is false).
    explicit Logger(bool toStderr = true, LogLevel minimum = LogLevel::Info);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Also writes every line to the file at path (appended; its folder is created). False when
    // it cannot be opened; logging then goes on without it.
    bool openFile(const std::string& path);
    // The console's log file: $XDG_STATE_HOME/zelvan-orbel/<name>, else ~/.local/state/...
    static std::string defaultFilePath(const std::string& name);

    // Receives every line (text without its trailing newline) whatever the minimum level;
    // an empty function removes it. Tests use it to read what was logged. It is called under
    // the logger's lock, so it must not log itself; once removed it is never called again.
    using Sink = std::function<void(LogLevel, const std::string&)>;
    void setSink(Sink sink);

    // One printf-style line; a trailing newline in the format is dropped.
    void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void logv(LogLevel level, const char* format, va_list args);

    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace orbel
