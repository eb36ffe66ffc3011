/*
 * Writes timestamped event lines to a file or standard output. The public calls pack their
 * arguments and pass them to one writer, which any thread may use once open() has succeeded;
 * earlier lines are dropped. Standard output is never closed here.
 */
#include "emulator/event_log.h"

#include <cstdarg>

namespace orbel::boxsim {

EventLog::EventLog(int level) : m_level(level) {}

EventLog::~EventLog() {
    if (m_file != nullptr && m_file != stdout) std::fclose(m_file);
}

bool EventLog::open(const std::string& path) {
    m_file = path.empty() ? stdout : std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

void EventLog::note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write("NOTE", format, args);
    va_end(args);
}

void EventLog::line(const char* kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    write(kind, format, args);
    va_end(args);
}

void EventLog::write(const char* kind, const char* format, va_list args) {
    if (m_level <= 0 || m_file == nullptr) return;
    // Longer text is cut. A 9000-byte packet takes 18000 hex digits and still fits.
    char text[20000];
    std::vsnprintf(text, sizeof text, format, args);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_start)
                        .count();
    // The text is formatted before the lock, which only keeps lines whole.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fprintf(m_file, "%lld %s %s\n", static_cast<long long>(ms), kind, text);
    std::fflush(m_file);
}

std::string logHex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // High half first: 0x4f becomes "4f".
        s[2 * i] = digits[bytes[i] >> 4];
        s[2 * i + 1] = digits[bytes[i] & 15];
    }
    return s;
}

}  // namespace orbel::boxsim
