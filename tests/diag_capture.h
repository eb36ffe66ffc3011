#pragma once

#include <mutex>
#include <string>

#include "net/diag.h"

// Captures the diagnostic lines written while it lives.
class DiagCapture {
public:
    DiagCapture() {
        IptvSetDiagSink([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += text;
        });
    }
    ~DiagCapture() { IptvSetDiagSink({}); }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    std::string text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }

private:
    std::mutex m_mutex;
    std::string m_text;
};
