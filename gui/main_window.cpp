#include "gui/main_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/event_log_page.h"
#include "gui/interface_bar.h"
#include "gui/message_dialogs.h"
#include "gui/mode_editor_page.h"
#include "gui/routing_page.h"
#include "gui/scan_page.h"
#include "log/logger.h"

namespace orbel {

MainWindow::MainWindow(ConsoleContext& context, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_tabs(new QTabWidget(this)),
      m_scanPage(new ScanPage(context)),
      m_modeEditorPage(new ModeEditorPage(context)),
      m_routingPage(new RoutingPage(context)) {
    setWindowTitle("Zelvan Orbel Control center");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    m_tabs->addTab(m_scanPage, "Device Scan Page");
    m_tabs->addTab(m_modeEditorPage, "Pre edit mode");
    m_tabs->addTab(m_routingPage, "Routing");
    if (context.events != nullptr) m_tabs->addTab(new EventLogPage(*context.events), "Event Log");
    if (context.interfaces != nullptr) {
        m_interfaceBar = new InterfaceBar(*context.interfaces);
        layout->addWidget(m_interfaceBar);
    }
    // After the tabs are in: adding the first one makes it current, which is no visit yet.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::refreshPage);
    resize(defaultSize());
}

QSize MainWindow::defaultSize() const {
    // Room for the frame's title bar, which is not known before the window is shown.
    const QSize available =
        screen()->availableSize() - QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    return QSize(1100, 700).boundedTo(available).expandedTo(minimumSizeHint());
}

int MainWindow::currentPage() const { return m_tabs->currentIndex(); }

void MainWindow::showPage(int index) { m_tabs->setCurrentIndex(index); }

void MainWindow::done(int result) {
    // A second close while the first waits for the commands in flight changes nothing.
    if (m_closing) return;
    if (m_scanPage->updateRunning()) {
        const bool stop =
            m_unattended ||
            askQuestion(this,
                        "An Update is sending commands to the boxes. Closing the window stops it: "
                        "the commands in flight are completed, the others are not sent.",
                        "Stop after the commands in flight", "Keep working");
        if (!stop) return;
        m_closing = true;
        stopLongWork();
    }
    // The box operations end first, while the console still sends: an identify under way sets
    // the display mode back, a route waits for its answer.
    if (m_context.tasks != nullptr) m_context.tasks->shutDown();
    m_context.worker.close();
    QDialog::done(result);
}

void MainWindow::closeUnattended() {
    m_unattended = true;
    m_scanPage->setUnattended(true);
    // Nobody answers a dialog now: each one open ends, and the window's own close stops the
    // work behind it (a firmware batch at its next chunk, its boxes' results in the log).
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog != this && dialog->isVisible())
            dialog->QDialog::done(QDialog::Rejected);
    }
    done(QDialog::Rejected);
}

void MainWindow::stopLongWork() {
    m_context.log.info("the window closes: the Update stops after its commands in flight\n");
    QEventLoop waiting;
    connect(m_scanPage, &ScanPage::updateFinished, &waiting, &QEventLoop::quit);
    QTimer::singleShot(kLongWorkWaitMs, &waiting, &QEventLoop::quit);
    m_scanPage->cancelUpdate();
    // Its summary (what was applied, what was not sent) is shown before the window goes.
    if (m_scanPage->updateRunning()) waiting.exec();
    if (m_scanPage->updateRunning())
        m_context.log.warning("the Update's commands in flight did not end within %d ms\n",
                              kLongWorkWaitMs);
}

void MainWindow::refreshPage(int index) {
    if (index == 0) m_scanPage->refresh();
    if (index == 1) m_modeEditorPage->refresh();
    if (index == 2) m_routingPage->refresh();
}

void MainWindow::showEvent(QShowEvent* event) {
    // A spontaneous show is the window coming back from being minimised: nothing is new.
    if (!event->spontaneous()) {
        refreshPage(m_tabs->currentIndex());
        if (m_interfaceBar != nullptr) m_interfaceBar->refresh();
    }
    QDialog::showEvent(event);
}

}  // namespace orbel
