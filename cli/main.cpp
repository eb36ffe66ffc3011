// orbelctl: the console's device operations and mode store from a shell.
#include <CLI/CLI.hpp>

#include "cli/subcommands.h"

int main(int argc, char** argv) {
    CLI::App app{"orbelctl - Zelvan Orbel extenders from the command line"};
    app.require_subcommand(1);
    int exitCode = 0;
    addScanCommands(app, exitCode);
    addDeviceCommands(app, exitCode);
    addModeCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    return exitCode;
}
