#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "device/status_reading.h"
#include "modes/commit.h"
#include "modes/mode_store.h"

namespace Ui {
class ScanPage;
}

namespace orbel {

struct ConsoleContext;
class BackupActions;
class DeviceList;
class DeviceListPair;

// The "Device Scan Page": the Tx and Rx lists, the scan with its progress bar, in-place editing
// of the lists, a stored mode loaded into them, and the buttons that open the other tasks. Scans
// and Updates run on the console's worker: meanwhile the page repaints, shows their progress,
// and "Start Scan" stops the scan ("Stop Scan") and "Update" cancels the Update ("Cancel").
class ScanPage : public QWidget {
    Q_OBJECT
public:
    // A page whose lists are empty until refresh().
    explicit ScanPage(ConsoleContext& context, QWidget* parent = nullptr);
    ~ScanPage() override;

    // Shows the registry and the stored modes again; the window calls it when the page is shown.
    void refresh();
    // "Start Scan": empties the registry and scans for the time typed, unless work is running
    // or no interface can be used (a warning says why).
    void startScan();
    // Ends the running scan now; what was found so far is shown.
    void stopScan();
    // "Update": sends the lists' changes to the boxes, unless work is running.
    void updateBoxes();
    // Lets the running Update finish its current command and send no further one.
    void cancelUpdate();
    // "Read Status": reads every found box's state in the background into the status columns.
    void readStatus();
    // True from "Start Scan" until the final display of that scan.
    bool scanRunning() const { return m_scanning; }
    // True from "Update" until its outcome is shown.
    bool updateRunning() const { return m_updating; }
    // With nobody to answer (the console is closing on its own), an Update's outcome goes to the
    // log instead of a dialog.
    void setUnattended(bool unattended) { m_unattended = unattended; }
    // "Backup..." and "Restore..." of the page.
    BackupActions* backupActions() const { return m_backup; }

signals:
    // The final display of a scan has been made.
    void scanFinished();
    // A read of the boxes' status has ended and what it read is shown.
    void statusShown();
    // An Update has ended and its outcome has been shown.
    void updateFinished(const orbel::UpdateResult& result);

private:
    void openTxSetup();
    void openRxSetup();
    // The MAC texts of the rows selected in list ("Upgrade Firmware...").
    static std::vector<std::string> selectedMacs(DeviceList* list);
    // A mode chosen in "Select Mode" replaces the lists' rows.
    void loadSelectedMode();
    // One second of a scan: the progress bar moves and the boxes found meanwhile are listed.
    void showScanProgress();
    // Appends the rows of kind's records found since the last step.
    void showNewRecords(BoxKind kind);
    void finishScan();
    void showUpdateProgress(int done, int total);
    void finishUpdate(const UpdateResult& result);
    // One box's state has been read.
    void showStatusReading(const Mac& mac, const StatusReading& state);
    // Clears the "Select Mode" combo: the lists no longer show a stored mode.
    void forgetMode();
    // The final display of a scan: both lists from the sorted registry, with their counts.
    void showScanResult();
    // Says under the progress bar what the registry warns of: MACs that several boxes carry,
    // boxes turned away because it was full. Hidden when there is nothing to say.
    void showScanNotice();
    // Enables the buttons that start work (all of them when no work runs).
    void setWorkButtonsEnabled(bool enabled);
    // Shows the count of listed transmitters (tx 1) or receivers (tx 0) in the list's frame.
    void setCount(int tx, int count);

    ConsoleContext& m_context;
    std::unique_ptr<::Ui::ScanPage> m_ui;
    DeviceListPair* m_lists;
    ModeStore m_modeStore;
    QTimer m_scanClock;
    int m_scanSeconds = 0;
    int m_scanTick = 0;
    int m_txShown = 0;
    int m_rxShown = 0;
    bool m_scanning = false;
    bool m_updating = false;
    bool m_unattended = false;
    BackupActions* m_backup = nullptr;
};

}  // namespace orbel
