#include <memory>

#include "cli/control_server.h"
#include "cli/orbelctl_app.h"
#include "gui/console_app.h"
#include "log/logger.h"

int main(int argc, char** argv) {
    // While the window is open it holds the boxes' ports; orbelctl then hands its commands to it
    // through the control socket.
    return orbel::runConsole(
        argc, argv, [](orbel::Console& console, orbel::DeviceClient& client, orbel::Logger& log) {
            auto server = std::make_shared<orbel::ControlServer>(
                log, [&console, &client](const orbel::ControlRequest& request, int out, int err) {
                    return orbel::runForwardedCommand(console, client, request, out, err);
                });
            const std::string path = orbel::controlSocketPath();
            if (const std::string problem = server->start(path); !problem.empty()) {
                log.warning("control socket: orbelctl cannot reach this console: %s\n",
                            problem.c_str());
                return std::shared_ptr<void>();
            }
            return std::shared_ptr<void>(server);
        });
}
