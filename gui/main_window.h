#pragma once

#include <QDialog>

#include "gui/long_work.h"

class QTabWidget;

namespace orbel {

struct ConsoleContext;
class InterfaceBar;
class ModeEditorPage;
class RoutingPage;
class ScanPage;

// The console's window: the Device Scan Page, the Pre edit mode page, the Routing page and the
// Event Log as tabs, without OK, Cancel, Apply or Help buttons, and under them the interface in use
// and its choice. It is a dialog so that Escape and the close box end it, as they always have; the
// page on top is refreshed each time it is shown. Closing it stops the work the console's worker is
// doing at once.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    // A window whose pages work with context.
    explicit MainWindow(ConsoleContext& context, QWidget* parent = nullptr);

    // The "Device Scan Page" tab.
    ScanPage* scanPage() const { return m_scanPage; }
    // The "Pre edit mode" tab.
    ModeEditorPage* modeEditorPage() const { return m_modeEditorPage; }
    // The "Routing" tab.
    RoutingPage* routingPage() const { return m_routingPage; }
    // The index of the tab on top: 0 the scan page, 1 the mode editor, 2 the routing matrix.
    int currentPage() const;
    // Brings the tab at index to the top.
    void showPage(int index);
    // The size the window opens at: roomy, but never larger than the screen it is on.
    QSize defaultSize() const;

    // Ends the window (the close box, Escape): running work stops first, so that nothing more
    // goes to the boxes once the window is gone. During an Update, a restore or a routing it
    // asks first: "Keep working" keeps the window open; "Stop after the commands in flight" lets
    // those end (at most kLongWorkWaitMs), shows what was applied and what was not sent, then
    // closes. The window's own box operations get at most kTasksWaitMs to end.
    void done(int result) override;
    // Closes as the close box would when "Stop after the commands in flight" is answered,
    // without asking and with the outcome in the log instead of a dialog (the console was told
    // to end).
    void closeUnattended();

    // The most a close waits for the commands in flight of the long work it stops.
    static constexpr int kLongWorkWaitMs = 15000;
    // The most a close waits for the window's own box operations once they are told to stop.
    static constexpr int kTasksWaitMs = 3000;

protected:
    // Opening the window shows its first page: it is refreshed as a tab change refreshes one.
    void showEvent(QShowEvent* event) override;

private:
    void refreshPage(int index);

    ConsoleContext& m_context;
    QTabWidget* m_tabs;
    ScanPage* m_scanPage;
    ModeEditorPage* m_modeEditorPage;
    RoutingPage* m_routingPage;
    InterfaceBar* m_interfaceBar = nullptr;
    LongWorks m_longWorks;
    bool m_unattended = false;
    bool m_closing = false;
};

}  // namespace orbel
