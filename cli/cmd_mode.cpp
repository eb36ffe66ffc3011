#include "cli/subcommands.h"

void addModeCommands(CLI::App& /*app*/, int& /*exitCode*/) {}
