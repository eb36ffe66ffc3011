#pragma once

#include <string>

namespace orbel {

class ConsoleWorker;
class DeviceRegistry;
class Logger;

// What the window's pages and dialogs work with: the logger, the registry of found boxes (read
// on the window's thread, which only ever takes snapshots), the worker that does all talking to
// boxes, and the mode file. runConsole makes one; a test makes its own.
struct ConsoleContext {
    Logger& log;
    DeviceRegistry& registry;
    ConsoleWorker& worker;
    std::string modeFilePath;
    // The unreadable mode file last reported to the operator: both pages list the modes at
    // every refresh, and the same problem is reported once.
    std::string reportedModeFileProblem;
};

}  // namespace orbel
