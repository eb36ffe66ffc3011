#include "gui/console_app.h"

#include <QApplication>
#include <QIcon>

#include "gui/console_resources.h"
#include "gui/main_window.h"
#include "gui/screenshot.h"
#include "net/console_session.h"

namespace orbel {

int runConsole(int& argc, char** argv) {
    QApplication application(argc, argv);
    initConsoleResources();
    QApplication::setWindowIcon(QIcon(":/app_icon.png"));

    MainWindow window;
    LocalInterface localInterface{};
    IptvStartConsole(&localInterface);
    ScreenshotRun screenshot(&window, window.scanPage());
    window.exec();
    // Closing is the only way the window ends: the transport closes with it.
    IptvStopConsole();
    return 0;
}

}  // namespace orbel
