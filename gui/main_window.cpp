#include "gui/main_window.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <string>
#include <vector>

#include "gui/backup_actions.h"
#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/event_log_page.h"
#include "gui/interface_bar.h"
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
    m_longWorks.add({"An Update", "the Update",
                     [page = m_scanPage] { return page->updateRunning(); },
                     [page = m_scanPage](bool unattended) {
                         page->setUnattended(unattended);
                         page->cancelUpdate();
                     },
                     [page = m_scanPage](QObject* receiver, std::function<void()> ended) {
                         return connect(page, &ScanPage::updateFinished, receiver, ended);
                     }});
    BackupActions* backup = m_scanPage->backupActions();
    m_longWorks.add({"A restore", "the restore", [backup] { return backup->restoring(); },
                     [backup](bool unattended) { backup->stopRestore(unattended); },
                     [backup](QObject* receiver, std::function<void()> ended) {
                         return connect(backup, &BackupActions::finished, receiver, ended);
                     }});
    m_longWorks.add({"A routing", "the routing",
                     [page = m_routingPage] { return page->routesRunning() > 0; },
                     [page = m_routingPage](bool unattended) { page->stopRouting(unattended); },
                     [page = m_routingPage](QObject* receiver, std::function<void()> ended) {
                         return connect(page, &RoutingPage::routingFinished, receiver, ended);
                     }});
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
    if (m_longWorks.running() != nullptr) {
        if (!m_longWorks.mayClose(this, m_unattended)) return;
        m_closing = true;
        m_longWorks.stopAll(m_context.log, kLongWorkWaitMs, m_unattended);
    }
    // The box operations end first, while the console still sends: an identify under way sets
    // the display mode back, a route waits for its answer. One that does not end soon is left
    // to end once the console stops sending.
    if (m_context.tasks != nullptr) {
        const std::vector<std::string> left =
            m_context.tasks->shutDown(std::chrono::milliseconds(kTasksWaitMs));
        if (!left.empty()) {
            std::string names;
            for (const std::string& key : left) names += (names.empty() ? "" : ", ") + key;
            m_context.log.warning(
                "the window closes: %zu box operations did not end within %d ms (%s); they "
                "end as the console stops sending\n",
                left.size(), kTasksWaitMs, names.c_str());
        }
    }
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
