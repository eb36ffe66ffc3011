#pragma once

#include <CLI/CLI.hpp>

namespace orbel {

// Each group of orbelctl subcommands registers itself on the application. A subcommand's
// callback sets the process exit code through the returned reference: 0 success, 1 a box did
// not answer or refused (or the operation failed), 2 a usage error.
void addScanCommands(CLI::App& app, int& exitCode);
// Every device operation, each a subcommand of its own.
void addDeviceCommands(CLI::App& app, int& exitCode);
// The mode store: list, show, save, delete, apply.
void addModeCommands(CLI::App& app, int& exitCode);
// route (one Rx to a Tx) and routes (which Tx every Rx shows).
void addRouteCommands(CLI::App& app, int& exitCode);
// Every box's settings saved to a file, restored from it, or copied onto a replacement box.
void addBackupCommands(CLI::App& app, int& exitCode);

}  // namespace orbel
