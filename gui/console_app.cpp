#include "gui/console_app.h"

#include <QApplication>
#include <QIcon>

#include "device/device_client.h"
#include "gui/console_context.h"
#include "gui/console_resources.h"
#include "gui/console_worker.h"
#include "gui/main_window.h"
#include "gui/screenshot.h"
#include "log/logger.h"
#include "modes/mode_store.h"
#include "net/console.h"

namespace orbel {

int runConsole(int& argc, char** argv) {
    QApplication application(argc, argv);
    initConsoleResources();
    QApplication::setWindowIcon(QIcon(":/app_icon.png"));

    Logger log;
    log.openFile(Logger::defaultFilePath("console.log"));
    Console console(log);
    DeviceClient client(console.exchanger(), log);
    // Declared after the console: it ends, and stops its thread, before the console goes.
    ConsoleWorker worker(console, client, networkScanBackend(console));
    ConsoleContext context{log, console.registry(), worker, defaultModeFilePath(), {}};

    MainWindow window(context);
    console.start();
    ScreenshotRun screenshot(&window, window.scanPage(), log);
    window.exec();
    // Closing is the only way the window ends: the transport closes with it.
    console.stop();
    return 0;
}

}  // namespace orbel
