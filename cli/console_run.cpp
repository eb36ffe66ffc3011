#include "console_run.h"

#include "net/console.h"

namespace orbel {

bool withConsole(Logger& log, const std::function<void(Console&)>& work) {
    Console console(log);
    const bool open = console.start();
    if (open) work(console);
    console.stop();
    return open;
}

}  // namespace orbel
