/*
 * Turns printf-style calls into single lines and hands each one to stderr, a log file and a
 * callback, as far as these are set. The public calls all end in logv, which formats the text
 * first and then delivers it under the lock in State. openFile and setSink take the same lock, so
 * outputs can be changed while other threads log.
 */
#include "log/logger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace orbel {

namespace {

// The level is left-aligned and padded to 7 characters, the length of "warning", so the texts line
// up: "info" gets three extra spaces.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %-7l %v";

spdlog::level::level_enum levelOf(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
    }
    return spdlog::level::info;
}

// Formats in two passes: the first only measures, on a copy because vsnprintf uses up its va_list.
// The extra byte holds the terminating null and is cut off again: "ab\n" measures 3, is written
// into 4 and resized to 3. An empty result or a format error gives "".
std::string format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    // One record is one line: the old printf texts still carry newlines of their own.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Newlines at the front go and inner ones become spaces, so "\na\nb\n" ends as "a b".
    const size_t start = text.find_first_not_of('\n');
    text.erase(0, start == std::string::npos ? text.size() : start);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

struct Logger::State {
    // One lock for the sinks and the writes, so that a removed sink is never called afterwards.
    std::mutex mutex;
    // The sinks attached to it are the unlocked _st kind and rely on the mutex above.
    spdlog::logger lines{"orbel"};
    // Remembered so that opening another file can find and remove the earlier sink.
    spdlog::sink_ptr file;
    Sink sink;
};

Logger::Logger(bool toStderr, LogLevel minimum) : m_state(std::make_unique<State>()) {
    // The logger itself lets everything through; each sink filters by its own level, so the file
    // can hold debug lines that stderr leaves out.
    m_state->lines.set_level(spdlog::level::trace);
    m_state->lines.flush_on(spdlog::level::trace);
    if (toStderr) {
        auto console = std::make_shared<spdlog::sinks::stderr_sink_st>();
        console->set_level(levelOf(minimum));
        console->set_pattern(kPattern);
        m_state->lines.sinks().push_back(std::move(console));
    }
}

Logger::~Logger() = default;

bool Logger::openFile(const std::string& path) {
    spdlog::sink_ptr file;
    try {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        // A folder that cannot be created is not reported here: opening the file then throws, and
        // that gives the false.
        std::error_code ignored;
        if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
        file = std::make_shared<spdlog::sinks::basic_file_sink_st>(path, false);
    } catch (const std::exception&) {
        return false;
    }
    file->set_level(spdlog::level::debug);
    file->set_pattern(kPattern);
    // Taken only after the new file is open, so a failed call leaves an earlier file in use.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto& sinks = m_state->lines.sinks();
    if (m_state->file) std::erase(sinks, m_state->file);
    sinks.push_back(file);
    m_state->file = std::move(file);
    return true;
}

std::string Logger::defaultFilePath(const std::string& name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is invalid and ignored, as the base directory rules say.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".local" / "state";
    }
    return (base / "zelvan-orbel" / name).string();
}

// Waits for a line being delivered, so the old callback is no longer running when this returns.
void Logger::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->sink = std::move(sink);
}

void Logger::logv(LogLevel level, const char* format, va_list args) {
    const std::string text = orbel::format(format, args);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The text is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    m_state->lines.log(levelOf(level), "{}", text);
    if (m_state->sink) m_state->sink(level, text);
}

void Logger::log(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(level, format, args);
    va_end(args);
}

void Logger::debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(LogLevel::Debug, format, args);
    va_end(args);
}

void Logger::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(LogLevel::Info, format, args);
    va_end(args);
}

void Logger::warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(LogLevel::Warning, format, args);
    va_end(args);
}

void Logger::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(LogLevel::Error, format, args);
    va_end(args);
}

}  // namespace orbel
