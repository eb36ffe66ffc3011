/*
 * Settles which network interface a command uses and gives it a console to work on. A process with
 * no session makes, starts and stops its own Console in withConsole. Where cliSession() is set,
 * the session's console, client and environment values are used instead, and that console is left
 * running. An empty interface name means that none was chosen.
 */
#include "console_run.h"

#include <cstdlib>

#include "terminal.h"

namespace orbel {

namespace {

constexpr const char* kInterfaceOption = "--interface";

}  // namespace

std::string interfaceOption(const CLI::App& command) {
    // The option is looked up on the topmost application, so a subcommand at any depth gets the
    // same answer.
    const CLI::App* root = &command;
    while (root->get_parent() != nullptr) root = root->get_parent();
    const CLI::Option* option = root->get_option_no_throw(kInterfaceOption);
    // The command line wins: --interface eth1 with ORBEL_INTERFACE=eth0 gives eth1.
    if (option != nullptr && option->count() > 0) return option->as<std::string>();
    // Read here rather than by CLI11: a console carrying the command out for an orbelctl must
    // take that orbelctl's environment, not its own.
    if (const CliSession* session = cliSession()) return session->interfaceFromEnvironment;
    const char* named = std::getenv("ORBEL_INTERFACE");
    return named != nullptr ? named : "";
}

void addInterfaceOption(CLI::App& app) {
    app.add_option(kInterfaceOption)
        ->description(
            "the network interface on the boxes' LAN, e.g. eth0; also from ORBEL_INTERFACE "
            "(default: the best one with carrier and an IPv4 address)")
        ->option_text("NAME");
    // Subcommands pass options they do not know to the application, so --interface may follow
    // the subcommand too.
    app.fallthrough();
}

CLI::Validator pathArgument() {
    return CLI::Validator(
        [](std::string& path) {
            // Rewrites the argument in place; CLI11 takes the empty string returned next as
            // success, so no path is refused here.
            path = cliPath(path);
            return std::string();
        },
        "");
}

ConsoleStart withConsole(Logger& log, const std::string& interfaceName,
                         const std::function<void(Console&)>& work) {
    if (const CliSession* session = cliSession(); session != nullptr && session->console) {
        Console& running = *session->console;
        ConsoleStart start;
        start.local = running.localInterface();
        // Checked before the name, so a console with closed ports reports that even when another
        // interface was asked for.
        if (!running.transport().isOpen()) {
            start.status =
                start.local ? ConsoleStart::Status::PortsClosed : ConsoleStart::Status::NoInterface;
            return start;
        }
        // A running console is not moved: on eth0, a command naming eth1 ends here without running
        // work.
        if (!interfaceName.empty() && interfaceName != start.local.name) {
            start.status = ConsoleStart::Status::OtherInterface;
            start.requestedInterface = interfaceName;
            return start;
        }
        work(running);
        return start;
    }
    Console console(log);
    console.setInterfaceChoice(interfaceName);
    const ConsoleStart start = console.start();
    if (start) work(console);
    console.stop();
    return start;
}

DeviceClient commandClient(Console& console, Logger& log) {
    const CliSession* session = cliSession();
    // The session's client belongs to the session's console only; another console needs a client
    // on its own exchanger.
    if (session != nullptr && session->console == &console && session->client != nullptr) {
        return *session->client;
    }
    return DeviceClient(console.exchanger(), log);
}

std::string startFailure(const ConsoleStart& start) {
    if (start.status != ConsoleStart::Status::NoInterface) return start.description();
    return start.description() + "; name the LAN's interface with --interface NAME or " +
           "ORBEL_INTERFACE";
}

}  // namespace orbel
