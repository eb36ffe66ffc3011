#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

namespace orbel::boxsim {

// The emulator's log: one line per event, the milliseconds since the log began, a kind (RECV,
// SEND, NOTE), then the event's fields. scripts/lan and the networked tests read these lines.
class EventLog {
public:
    // level 0 writes nothing; packets are logged by the caller as its level says.
    explicit EventLog(int level);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends to the file at path, or writes to standard output when path is empty. false when
    // the file cannot be opened (errno tells why).
    bool open(const std::string& path);
    int level() const { return m_level; }

    // A NOTE line: why something was not answered, or what a box did.
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A line of the given kind.
    void line(const char* kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    void write(const char* kind, const char* format, va_list args);

    int m_level;
    std::FILE* m_file = nullptr;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Packet bytes as the log shows them: lower-case hex digits, no separators.
std::string logHex(std::span<const uint8_t> bytes);

}  // namespace orbel::boxsim
