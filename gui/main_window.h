#pragma once

#include <QDialog>

#include "gui/scan_backend.h"

class QTabWidget;

namespace orbel {

class ModeEditorPage;
class ScanPage;

// The console's window: the Device Scan Page and the Pre edit mode page as tabs, without OK,
// Cancel, Apply or Help buttons. It is a dialog so that Escape and the close box end it, as
// they always have; the page on top is refreshed each time it is shown.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    // The scan page scans through backend.
    explicit MainWindow(ScanBackend backend = networkScanBackend(), QWidget* parent = nullptr);

    // The "Device Scan Page" tab.
    ScanPage* scanPage() const { return m_scanPage; }
    // The "Pre edit mode" tab.
    ModeEditorPage* modeEditorPage() const { return m_modeEditorPage; }
    // The index of the tab on top: 0 the scan page, 1 the mode editor.
    int currentPage() const;
    // Brings the tab at index to the top.
    void showPage(int index);

protected:
    // Opening the window shows its first page: it is refreshed as a tab change refreshes one.
    void showEvent(QShowEvent* event) override;

private:
    void refreshPage(int index);

    QTabWidget* m_tabs;
    ScanPage* m_scanPage;
    ModeEditorPage* m_modeEditorPage;
};

}  // namespace orbel
