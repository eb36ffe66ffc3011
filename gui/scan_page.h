#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "gui/scan_backend.h"
#include "gui/scan_run.h"
#include "modes/mode_store.h"

namespace Ui {
class ScanPage;
}

namespace orbel {

class DeviceListPair;

// The "Device Scan Page": the Tx and Rx lists, the scan with its progress bar, in-place editing
// of the lists, a stored mode loaded into them, and the buttons that open the other tasks.
class ScanPage : public QWidget, private ScanView {
    Q_OBJECT
public:
    // A page whose scans go through backend; its lists are empty until refresh().
    explicit ScanPage(ScanBackend backend = networkScanBackend(), QWidget* parent = nullptr);
    ~ScanPage() override;

    // Shows the registry and the stored modes again; the window calls it when the page is shown.
    void refresh();
    // "Start Scan": empties the registry and scans for the time typed, unless a scan is running.
    void startScan();
    // True from "Start Scan" until the final display of that scan.
    bool scanRunning() const { return m_scan != nullptr; }

signals:
    // The final display of a scan has been made.
    void scanFinished();

private:
    void openTxSetup();
    void openRxSetup();
    // "Update": sends the lists' changes to the boxes.
    void updateBoxes();
    // A mode chosen in "Select Mode" replaces the lists' rows.
    void loadSelectedMode();
    // The final display of a scan: both lists from the sorted registry, with their counts.
    void showScanResult();
    void setScanButtonsEnabled(bool enabled);
    // Shows the count of listed transmitters (tx 1) or receivers (tx 0) in the list's frame.
    void setCount(int tx, int count);

    QObject* viewContext() override { return this; }
    void setProgressRange(int maximum) override;
    void setProgressValue(int position) override;
    void appendScannedRows(int tx, const std::vector<DeviceInfo>& records, int count) override;
    void finishScan() override;

    std::unique_ptr<::Ui::ScanPage> m_ui;
    DeviceListPair* m_lists;
    ZR_Xml_Parse m_modeStore{defaultModeFilePath()};
    ScanBackend m_backend;
    std::unique_ptr<ScanRun> m_scan;
};

}  // namespace orbel
