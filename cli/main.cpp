// orbelctl: the console's device operations and mode store from a shell.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "console_run.h"
#include "subcommands.h"

int main(int argc, char** argv) {
    CLI::App app{"orbelctl - Zelvan Orbel extenders from the command line"};
    app.require_subcommand(1);
    int exitCode = 0;
    // Before the subcommands: they take over its fallthrough setting.
    orbel::addInterfaceOption(app);
    orbel::addScanCommands(app, exitCode);
    orbel::addDeviceCommands(app, exitCode);
    orbel::addModeCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A usage error is one line, like every other failure of orbelctl.
        std::fprintf(stderr, "orbelctl: %s (see --help)\n", e.what());
        return 2;
    }
    return exitCode;
}
