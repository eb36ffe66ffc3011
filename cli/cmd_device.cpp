#include "cli/subcommands.h"

void addDeviceCommands(CLI::App& /*app*/, int& /*exitCode*/) {}
