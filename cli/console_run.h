#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "device/device_client.h"
#include "log/logger.h"
#include "net/console.h"

namespace orbel {

// What --verbose shows on stderr: every diagnostic line (without it, none).
inline constexpr LogLevel kVerboseLevel = LogLevel::Debug;

// The global --interface NAME option (also from ORBEL_INTERFACE), accepted before the
// subcommand and, through fallthrough, after it.
void addInterfaceOption(CLI::App& app);

// The value of --interface (or ORBEL_INTERFACE) for command, wherever on the command line it
// was given; empty for the automatic choice.
std::string interfaceOption(const CLI::App& command);

// Makes a path argument one this process can open: relative to the folder orbelctl was started
// in, also when a running console carries the command out.
CLI::Validator pathArgument();

// Starts a console as the window does at start-up, on the interface named interfaceName
// (automatic when empty), runs work on it and stops it. When the start fails work is not run,
// nothing has been sent, and the result says why. For a command that a running console carries
// out, work runs on that console instead, unless it talks through another interface than the
// one named.
ConsoleStart withConsole(Logger& log, const std::string& interfaceName,
                         const std::function<void(Console&)>& work);
// The device client of a command on console. In a running console it is the console's own, so
// that what orbelctl has it send is journaled like the window's commands.
DeviceClient commandClient(Console& console, Logger& log);

// The one line orbelctl prints for a start that failed, with how to name an interface.
std::string startFailure(const ConsoleStart& start);

}  // namespace orbel
