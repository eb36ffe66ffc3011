#include "cli/subcommands.h"

void addScanCommands(CLI::App& /*app*/, int& /*exitCode*/) {}
