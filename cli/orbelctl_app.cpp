#include "orbelctl_app.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>

#include "console_run.h"
#include "subcommands.h"
#include "terminal.h"

namespace orbel {

namespace {

// CLI11 writes help and its errors to streams; they reach the operator through cliOut/cliErr.
int exitWith(const CLI::App& app, const CLI::Error& e) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    std::fputs(out.str().c_str(), cliOut());
    std::fputs(err.str().c_str(), cliErr());
    return code;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv) {
    CLI::App app{"orbelctl - Zelvan Orbel extenders from the command line"};
    app.require_subcommand(1);
    int exitCode = 0;
    // Before the subcommands: they take over its fallthrough setting.
    addInterfaceOption(app);
    addScanCommands(app, exitCode);
    addDeviceCommands(app, exitCode);
    addModeCommands(app, exitCode);
    addBackupCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return exitWith(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return exitWith(app, e);
    } catch (const CLI::ParseError& e) {
        // A usage error is one line, like every other failure of orbelctl.
        std::fprintf(cliErr(), "orbelctl: %s (see --help)\n", e.what());
        return 2;
    }
    return exitCode;
}

}  // namespace orbel
