#pragma once

#include <functional>
#include <optional>
#include <string>

#include "protocol/address.h"

namespace orbel {

class BoxChanges;
class BoxTasks;
class ConsoleWorker;
class DeviceClient;
class DeviceRegistry;
class EventLog;
class InterfaceSelection;
class Logger;
class StatusReader;

// What the window's pages and dialogs work with: the logger, the registry of found boxes (read
// on the window's thread, which only ever takes snapshots), the worker that does all talking to
// boxes, the mode file, and the local interface choice. runConsole makes one; a test makes its own.
struct ConsoleContext {
    Logger& log;
    DeviceRegistry& registry;
    ConsoleWorker& worker;
    std::string modeFilePath;
    // The unreadable mode file last reported to the operator: both pages list the modes at
    // every refresh, and the same problem is reported once.
    std::string reportedModeFileProblem;
    // The local interface choice and its status line; none in page tests that scan no network.
    InterfaceSelection* interfaces = nullptr;
    // Reads the boxes' status in the background; none in page tests that read no box.
    StatusReader* status = nullptr;
    // The device operations the pages start themselves (routes, identify, maintenance, backup),
    // run side by side off the window's thread; none in page tests that talk to no box.
    DeviceClient* client = nullptr;
    BoxTasks* tasks = nullptr;
    // Where a page announces a box it changed, so that every page shows one state; none in page
    // tests that change no box.
    BoxChanges* changes = nullptr;
    // The commands sent to boxes, for the Event Log page; none in page tests that keep no log.
    EventLog* events = nullptr;
};

}  // namespace orbel
