#pragma once

#include <mutex>
#include <string>

#include "log/logger.h"

namespace orbel {

// Captures the lines a logger writes while the capture lives, each followed by a newline.
class DiagCapture {
public:
    // Installs itself as the logger's sink; the destructor removes it.
    explicit DiagCapture(Logger& log) : m_log(log) {
        m_log.setSink([this](LogLevel, const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += line;
            m_text += '\n';
        });
    }
    ~DiagCapture() { m_log.setSink({}); }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    // Everything captured so far.
    std::string text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    // True when needle occurs in the captured text.
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }

private:
    Logger& m_log;
    std::mutex m_mutex;
    std::string m_text;
};

}  // namespace orbel
