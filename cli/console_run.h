#pragma once

#include <functional>

#include "log/logger.h"

namespace orbel {

class Console;

// What --verbose shows on stderr: every diagnostic line (without it, none).
inline constexpr LogLevel kVerboseLevel = LogLevel::Debug;

// Starts a console as the window does at start-up, runs work on it and stops it. False, with
// work not run, when the console's sockets could not be opened.
bool withConsole(Logger& log, const std::function<void(Console&)>& work);

}  // namespace orbel
