#include "gui/main_window.h"

#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/event_log_page.h"
#include "gui/interface_bar.h"
#include "gui/mode_editor_page.h"
#include "gui/routing_page.h"
#include "gui/scan_page.h"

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
    // The box operations end first, while the console still sends: an identify under way sets
    // the display mode back, a route waits for its answer.
    if (m_context.tasks != nullptr) m_context.tasks->shutDown();
    m_context.worker.close();
    QDialog::done(result);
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
