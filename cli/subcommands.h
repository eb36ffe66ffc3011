#pragma once

#include <CLI/CLI.hpp>

// Each group of orbelctl subcommands registers itself on the application. A subcommand's
// callback sets the process exit code through the returned reference: 0 success, 1 a box did
// not answer or refused (or the operation failed), 2 a usage error.
void addScanCommands(CLI::App& app, int& exitCode);
void addDeviceCommands(CLI::App& app, int& exitCode);
void addModeCommands(CLI::App& app, int& exitCode);
