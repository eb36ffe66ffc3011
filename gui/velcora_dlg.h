#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "modes/mode_store.h"
#include "gui/property_page.h"
#include "gui/scan_backend.h"
#include "gui/scan_run.h"

namespace Ui {
class Dialog102;
}

class CloseUpComboBox;
class DeviceList;
class ListEditor;

// The "Device Scan Page" (template 102): the Tx and Rx lists, the scan with its progress bar,
// in-place editing of the lists, and the buttons that open the other tasks.
class CVelcoraDlg : public PropertyPage, private ScanView {
    Q_OBJECT
public:
    explicit CVelcoraDlg(ScanBackend backend = networkScanBackend(), QWidget* parent = nullptr);
    ~CVelcoraDlg() override;

    bool OnSetActive() override;

    // Empties both lists and builds their columns anew.
    void initListColumns();
    // initListColumns, then both lists from the registry.
    void initCListCtrl();
    // The final display of a scan: both lists from the sorted registry, with their counts.
    void showScanResult();
    // Refills the "Select Mode" combo, selecting name if it is there.
    void initCmbModeList(const QString& name);

    // Handlers of the page's controls.
    void OnBnClickedStartScan();
    void OnBnClickedTxSetup();
    void OnBnClickedRxSetup();
    void OnBnClickedUpdate();
    void OnCbnCloseupSelectMode();
    void OnNMClickList1(int row, int column);
    void OnNMDblclkListTx(int row, int column);
    void OnCbnCloseUp();
    void OnNMClickListRx(int row, int column);
    void OnNMDblclkListRx(int row, int column);
    void OnListCbnRxCloseUp();

    // True from "Start Scan" until the final display of that scan.
    bool scanRunning() const { return m_scan != nullptr; }
    DeviceList* txList() const { return m_List_Tx; }
    DeviceList* rxList() const { return m_List_Rx; }
    ListEditor* txEditor() const { return m_List_Tx_Edit; }
    ListEditor* rxEditor() const { return m_List_Rx_Edit; }

signals:
    // The final display of a scan has been made.
    void scanFinished();

private:
    void OnInitDialog();
    void setScanButtonsEnabled(bool enabled);
    void setCaption(int tx, int count);
    void resetCaptions();
    void fillList(int tx, const DeviceArray& snapshot, bool fromScan);

    QObject* viewContext() override { return this; }
    void setProgressRange(int maximum) override;
    void setProgressPos(int position) override;
    void appendScannedRows(int tx, const std::vector<DeviceInfo>& records, int count) override;
    void finishScan() override;

    std::unique_ptr<Ui::Dialog102> m_ui;
    DeviceList* m_List_Tx;
    ListEditor* m_List_Tx_Edit;
    DeviceList* m_List_Rx;
    ListEditor* m_List_Rx_Edit;
    CloseUpComboBox* m_cmbMode;
    ZR_Xml_Parse m_modeStore{defaultModeFilePath()};
    ScanBackend m_backend;
    std::unique_ptr<ScanRun> m_scan;
};
