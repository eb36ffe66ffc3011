#pragma once

#include <functional>
#include <memory>

namespace orbel {

class Console;
class DeviceClient;
class Logger;

// What runs beside the window while it is open, with the console's network side and the window's
// device client: it starts when the console has started and ends when the returned handle is
// released, after the console's work has been interrupted.
using ConsoleCompanion =
    std::function<std::shared_ptr<void>(Console& console, DeviceClient& client, Logger& log)>;

// Runs the console: the application, the window and the network side; returns when the window
// has been closed, with the process's exit code.
int runConsole(int& argc, char** argv, const ConsoleCompanion& companion = {});

}  // namespace orbel
