/*
 * Builds the orbelctl command line with CLI11 and runs it in one of two places. runOrbelctl first
 * offers the arguments to a running console through its control socket and parses them in its own
 * process only when there is no console. On the console's side, runForwardedCommand turns the two
 * descriptors into streams, puts them in a CliSession and enters the same runCommandLine, so both
 * routes parse and report alike. CliSessionScope ties that session to the thread, which is how
 * cliOut and cliErr find the right orbelctl.
 */
#include "orbelctl_app.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console_run.h"
#include "control_server.h"
#include "control_socket.h"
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
    // The subcommands' callbacks run inside parse() and write their code here through the
    // reference they were given.
    int exitCode = 0;
    // Before the subcommands: they take over its fallthrough setting.
    addInterfaceOption(app);
    addScanCommands(app, exitCode);
    addDeviceCommands(app, exitCode);
    addModeCommands(app, exitCode);
    addRouteCommands(app, exitCode);
    addBackupCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Both help requests derive from ParseError in CLI11, so they are caught first; otherwise
        // --help would end as a usage error with code 2.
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

int runForwardedCommand(Console& console, const DeviceClient& client, const ControlRequest& request,
                        int out, int err) {
    CliSession session;
    // Once the console closes, the command stops and no longer waits for its orbelctl to read.
    session.stop = ControlServer::commandCancel();
    session.out = openClientStream(out, true, session.stop);
    session.err = openClientStream(err, false, session.stop);
    // Either stream may fail to open alone, so the one that did open is closed before giving up.
    if (session.out == nullptr || session.err == nullptr) {
        if (session.out != nullptr) std::fclose(session.out);
        if (session.err != nullptr) std::fclose(session.err);
        return 1;
    }
    session.workingFolder = request.workingFolder;
    session.modeFile = request.modeFile;
    session.interfaceFromEnvironment = request.interfaceFromEnvironment;
    session.console = &console;
    session.client = &client;

    std::vector<const char*> argv{"orbelctl"};
    for (const std::string& argument : request.arguments) argv.push_back(argument.c_str());
    int code = 0;
    {
        // The scope ends before the streams are closed, so cliOut() and cliErr() never hand out a
        // closed one.
        CliSessionScope scope(session);
        code = runCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    std::fclose(session.out);
    std::fclose(session.err);
    return code;
}

int runOrbelctl(int argc, const char* const* argv) {
    const Forwarding forwarding = forwardToConsole(controlSocketPath(), argc, argv);
    switch (forwarding.status) {
        case Forwarding::Status::NoConsole:
            return runCommandLine(argc, argv);
        case Forwarding::Status::Done:
            return forwarding.exitCode;
        case Forwarding::Status::Failed:
            std::fprintf(stderr, "orbelctl: %s\n", forwarding.problem.c_str());
            return 1;
    }
    // Reached only by a status outside the enumerators.
    return 1;
}

}  // namespace orbel
