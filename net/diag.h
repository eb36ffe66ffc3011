#pragma once

#include <functional>
#include <string>

// Writes one printf-style diagnostic line to standard output (or to the installed sink).
void IptvLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces where diagnostic text goes; an empty function restores standard output.
// Tests use it to capture the lines.
void IptvSetDiagSink(std::function<void(const std::string&)> sink);
