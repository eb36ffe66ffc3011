#include "console_run.h"

namespace orbel {

namespace {

constexpr const char* kInterfaceOption = "--interface";

}  // namespace

std::string interfaceOption(const CLI::App& command) {
    const CLI::App* root = &command;
    while (root->get_parent() != nullptr) root = root->get_parent();
    const CLI::Option* option = root->get_option_no_throw(kInterfaceOption);
    return option != nullptr && option->count() > 0 ? option->as<std::string>() : std::string();
}

void addInterfaceOption(CLI::App& app) {
    app.add_option(kInterfaceOption)
        ->description(
            "the network interface on the boxes' LAN, e.g. eth0; also from ORBEL_INTERFACE "
            "(default: the best one with carrier and an IPv4 address)")
        ->envname("ORBEL_INTERFACE")
        ->option_text("NAME");
    // Subcommands pass options they do not know to the application, so --interface may follow
    // the subcommand too.
    app.fallthrough();
}

ConsoleStart withConsole(Logger& log, const std::string& interfaceName,
                         const std::function<void(Console&)>& work) {
    Console console(log);
    console.setInterfaceChoice(interfaceName);
    const ConsoleStart start = console.start();
    if (start) work(console);
    console.stop();
    return start;
}

std::string startFailure(const ConsoleStart& start) {
    if (start.status != ConsoleStart::Status::NoInterface) return start.description();
    return start.description() + "; name the LAN's interface with --interface NAME or " +
           "ORBEL_INTERFACE";
}

}  // namespace orbel
