#include "gui/console_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

#include "device/box_return.h"
#include "device/device_client.h"
#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_resources.h"
#include "gui/console_worker.h"
#include "gui/event_log.h"
#include "gui/interface_selection.h"
#include "gui/main_window.h"
#include "gui/screenshot.h"
#include "gui/status_reader.h"
#include "log/logger.h"
#include "modes/mode_store.h"
#include "net/console.h"

namespace orbel {

namespace {

// SIGTERM's way to the window's thread: the handler only writes a byte here.
int g_termination[2] = {-1, -1};

void onTermination(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_termination[1], &byte, 1);
}

}  // namespace

int runConsole(int& argc, char** argv, const ConsoleCompanion& companion) {
    QApplication application(argc, argv);
    initConsoleResources();
    QApplication::setWindowIcon(QIcon(":/app_icon.png"));

    Logger log;
    log.openFile(Logger::defaultFilePath("console.log"));
    Console console(log);
    // Before the client: every thread that sends commands has ended before the log goes.
    EventLog events;
    DeviceClient client(console.exchanger(), log);
    client.setJournal(&events, &console.registry());
    // Declared after the console: it ends, and stops its thread, before the console goes.
    ConsoleWorker worker(console, client, networkScanBackend(console));
    InterfaceSelection interfaces;
    console.setInterfaceChoice(interfaces.choice().toStdString());
    QObject::connect(
        &interfaces, &InterfaceSelection::choiceChanged,
        [&console](const QString& name) { console.setInterfaceChoice(name.toStdString()); });
    // Also after the console: its readings end once the console has stopped.
    StatusReader status(client);
    BoxTasks tasks;
    BoxChanges changes(console.registry());
    ConsoleContext context{log,     console.registry(),
                           worker,  defaultModeFilePath(),
                           {},      &interfaces,
                           &status, &client,
                           &tasks,  &changes};
    context.events = &events;

    MainWindow window(context);
    const ConsoleStart start = console.start();
    // The status line shows the interface when the window opens; only a problem of the console's
    // own is not the interface's to show.
    if (start.status == ConsoleStart::Status::PortsClosed) {
        log.error("%s\n", start.description().c_str());
        interfaces.showProblem(QString::fromStdString(start.description()));
    }
    std::shared_ptr<void> beside = companion ? companion(console, client, log) : nullptr;
    ScreenshotRun screenshot(&window, window.scanPage(), log);
    // SIGTERM closes the window as its close box would, without asking.
    std::unique_ptr<QSocketNotifier> termination;
    if (::pipe2(g_termination, O_CLOEXEC | O_NONBLOCK) == 0) {
        termination = std::make_unique<QSocketNotifier>(g_termination[0], QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, [&log, &window] {
            char bytes[16];
            while (::read(g_termination[0], bytes, sizeof bytes) > 0) {
            }
            log.info(
                "SIGTERM: the console closes; running work stops after its commands in "
                "flight\n");
            window.closeUnattended();
        });
        struct sigaction action {};
        action.sa_handler = onTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    window.exec();
    if (termination) {
        ::signal(SIGTERM, SIG_DFL);
        termination.reset();
        for (int& fd : g_termination) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing is the only way the window ends: what runs beside it ends at once, then the
    // transport closes.
    console.interrupt();
    beside.reset();
    console.stop();
    return 0;
}

}  // namespace orbel
