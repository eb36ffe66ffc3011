/*
 * Formats a diagnostic line and hands it to the installed sink or standard output, one thread at a
 * time.
 */
#include "net/diag.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_sinkMutex;
std::function<void(const std::string&)> g_sink;
}  // namespace

void IptvLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Measuring uses up a va_list, so it works on a copy and args stays fresh for the writing.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);

    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (g_sink) {
        // Called with the mutex held, so a sink must not log or replace the sink itself.
        g_sink(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

void IptvSetDiagSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}
