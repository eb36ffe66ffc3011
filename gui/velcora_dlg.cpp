/*
 * Runs the scan page: two lists of boxes, the scan that fills them, and the editing and mode
 * loading that work on them. OnBnClickedStartScan empties lists and registry and gives this page
 * to a ScanRun as its view; rows then arrive through appendScannedRows until finishScan rebuilds
 * both lists from the registry. m_scan is set from the start until finishScan and holds off a
 * second scan and Update meanwhile. Clicks inside a list are passed to that list's own ListEditor.
 */
#include "gui/velcora_dlg.h"

#include "net/console_session.h"
#include "net/diag.h"
#include "protocol/frame.h"
#include "modes/device_text.h"
#include "gui/closeup_combo.h"
#include "gui/commit_edits.h"
#include "gui/device_list.h"
#include "gui/list_editor.h"
#include "gui/mode_selection.h"
#include "gui/scan_time.h"
#include "gui/setup_ip_dialog.h"
#include "ui_dialog_102.h"

namespace {

// Ids of the in-place drop-downs of this page's lists.
constexpr int kTxComboId = 754;
constexpr int kRxComboId = 756;

}  // namespace

CVelcoraDlg::CVelcoraDlg(ScanBackend backend, QWidget* parent)
    : PropertyPage("Device Scan Page", parent),
      m_ui(std::make_unique<Ui::Dialog102>()),
      m_backend(std::move(backend)) {
    // setupUi creates the widgets, so the member pointers, the editors and the connections can
    // only follow it.
    m_ui->setupUi(this);
    m_List_Tx = m_ui->listTx;
    m_List_Rx = m_ui->listRx;
    m_cmbMode = m_ui->comboSelectMode;
    m_List_Tx_Edit = new ListEditor(m_List_Tx, kTxComboId, NumberChoices::FreeOnly, this);
    m_List_Rx_Edit = new ListEditor(m_List_Rx, kRxComboId, NumberChoices::All, this);

    connect(m_ui->buttonStartScan, &QPushButton::clicked, this, &CVelcoraDlg::OnBnClickedStartScan);
    connect(m_ui->buttonTxSetup, &QPushButton::clicked, this, &CVelcoraDlg::OnBnClickedTxSetup);
    connect(m_ui->buttonRxSetup, &QPushButton::clicked, this, &CVelcoraDlg::OnBnClickedRxSetup);
    connect(m_ui->buttonUpdate, &QPushButton::clicked, this, &CVelcoraDlg::OnBnClickedUpdate);
    connect(m_cmbMode, &CloseUpComboBox::closedUp, this, &CVelcoraDlg::OnCbnCloseupSelectMode);
    connect(m_List_Tx, &DeviceList::cellClick, this, &CVelcoraDlg::OnNMClickList1);
    connect(m_List_Tx, &DeviceList::cellDoubleClick, this, &CVelcoraDlg::OnNMDblclkListTx);
    connect(m_List_Tx_Edit, &ListEditor::comboClosedUp, this, &CVelcoraDlg::OnCbnCloseUp);
    connect(m_List_Rx, &DeviceList::cellClick, this, &CVelcoraDlg::OnNMClickListRx);
    connect(m_List_Rx, &DeviceList::cellDoubleClick, this, &CVelcoraDlg::OnNMDblclkListRx);
    connect(m_List_Rx_Edit, &ListEditor::comboClosedUp, this, &CVelcoraDlg::OnListCbnRxCloseUp);
    OnInitDialog();
    initListColumns();
}

CVelcoraDlg::~CVelcoraDlg() {
    // The threads post to this page: they end before it goes.
    m_scan.reset();
}

void CVelcoraDlg::OnInitDialog() { m_ui->editScanTime->setText("3"); }

bool CVelcoraDlg::OnSetActive() {
    resetCaptions();
    // Fills the lists first, because the captions below are taken from their row counts.
    initCListCtrl();
    setCaption(0, m_List_Rx->rowCount());
    setCaption(1, m_List_Tx->rowCount());
    initCmbModeList(QString());
    return true;
}

void CVelcoraDlg::setCaption(int tx, int count) {
    if (tx) {
        m_ui->groupTx->setTitle(QString::asprintf("Tx Device: %d", count));
    } else {
        m_ui->groupRx->setTitle(QString::asprintf("Rx Device: %d", count));
    }
}

void CVelcoraDlg::resetCaptions() {
    setCaption(0, 0);
    setCaption(1, 0);
}

void CVelcoraDlg::initListColumns() {
    initDeviceListColumns(m_List_Tx, ListKind::Tx);
    initDeviceListColumns(m_List_Rx, ListKind::Rx);
}

// Appends without clearing, so a caller that wants the snapshot alone empties the list first, as
// showScanResult does. fromScan only leaves out the log lines; the rows are the same.
void CVelcoraDlg::fillList(int tx, const DeviceArray& snapshot, bool fromScan) {
    DeviceList* list = tx ? m_List_Tx : m_List_Rx;
    const char* array = tx ? "tTxArray" : "tRxArray";
    for (int i = 0; i < snapshot.entryCount; ++i) {
        const DeviceInfo& info = snapshot.entries[i];
        const DeviceRow row = deviceRow(info);
        if (!fromScan) {
            IptvLog(" %s  MAC is : %s \n", array, row[COL_MAC].c_str());
            IptvLog("initCListCtrl %s.entryCount:%d, i:%d, name:%s \n", array, snapshot.entryCount,
                    i, row[COL_NAME].c_str());
            IptvLog("DeviceIp: %u.%u.%u.%u\n", info.ipAddress[0], info.ipAddress[1],
                    info.ipAddress[2], info.ipAddress[3]);
        }
        appendDeviceRow(list, row);
    }
}

void CVelcoraDlg::initCListCtrl() {
    initListColumns();
    DeviceArray tRxArray{nullptr, 0};
    DeviceArray tTxArray{nullptr, 0};
    IptvGetDeviceArray(0, &tRxArray);
    IptvGetDeviceArray(1, &tTxArray);
    fillList(0, tRxArray, false);
    fillList(1, tTxArray, false);
    // Released only after both fillList calls, which read the entries in place.
    DeviceArrayFree(&tRxArray);
    DeviceArrayFree(&tTxArray);
}

// The rows added step by step during the scan are removed first; otherwise each box would be
// listed twice once the registry is shown in full.
void CVelcoraDlg::showScanResult() {
    m_List_Rx->setRowCount(0);
    m_List_Tx->setRowCount(0);
    DeviceArray tRxArray{nullptr, 0};
    DeviceArray tTxArray{nullptr, 0};
    IptvGetDeviceArray(0, &tRxArray);
    IptvGetDeviceArray(1, &tTxArray);
    for (int tx : {0, 1}) {
        const DeviceArray& snapshot = tx ? tTxArray : tRxArray;
        // An empty snapshot leaves the caption as it is, which after a scan without finds is the 0
        // set by resetCaptions at the start.
        if (snapshot.entryCount > 0) {
            fillList(tx, snapshot, true);
            setCaption(tx, snapshot.entryCount);
        }
    }
    DeviceArrayFree(&tRxArray);
    DeviceArrayFree(&tTxArray);
}

void CVelcoraDlg::initCmbModeList(const QString& name) {
    fillModeCombo(m_cmbMode, m_modeStore, ModeOrder::Sorted, name, this);
}

void CVelcoraDlg::setScanButtonsEnabled(bool enabled) {
    m_ui->buttonStartScan->setEnabled(enabled);
    m_ui->buttonUpdate->setEnabled(enabled);
    m_ui->buttonRxSetup->setEnabled(enabled);
    m_ui->buttonTxSetup->setEnabled(enabled);
}

// Everything the scan relies on is prepared before the last line, because the ScanRun constructor
// starts both threads at once. The registry in particular must be empty by then, as the progress
// thread shows the records it finds there.
void CVelcoraDlg::OnBnClickedStartScan() {
    if (m_scan != nullptr) return;
    m_backend.reselectInterface();
    IptvParserInit(IPTV_PARSER_STALE_LIMIT);
    resetCaptions();
    m_List_Tx->setRowCount(0);
    m_List_Rx->setRowCount(0);
    IptvClearDeviceArray(1);
    IptvClearDeviceArray(0);
    setScanButtonsEnabled(false);
    // Out-of-range text is brought into range here: empty gives 1, "007" gives 7 and "900" gives
    // 600.
    const int seconds = scanSecondsFromText(m_ui->editScanTime->text());
    ScanView* view = this;
    m_scan = std::make_unique<ScanRun>(view, seconds, m_backend.scanDevices);
}

void CVelcoraDlg::setProgressRange(int maximum) { m_ui->progressScan->setRange(0, maximum); }

void CVelcoraDlg::setProgressPos(int position) { m_ui->progressScan->setValue(position); }

// records holds just the new finds, so the caption takes count instead: 2 records with a count of
// 7 add two rows and show 7.
void CVelcoraDlg::appendScannedRows(int tx, const std::vector<DeviceInfo>& records, int count) {
    DeviceList* list = tx ? m_List_Tx : m_List_Rx;
    for (const DeviceInfo& info : records) appendDeviceRow(list, deviceRow(info));
    setCaption(tx, count);
}

void CVelcoraDlg::finishScan() {
    setScanButtonsEnabled(true);
    showScanResult();
    // Joins both threads. It comes before scanFinished so that a slot starting another scan from
    // that signal is not turned away by the m_scan check.
    m_scan.reset();
    emit scanFinished();
}

void CVelcoraDlg::OnBnClickedTxSetup() { runSetupIpDialog(1, this); }

void CVelcoraDlg::OnBnClickedRxSetup() { runSetupIpDialog(0, this); }

void CVelcoraDlg::OnBnClickedUpdate() {
    // A running scan is still adding rows to the lists that commitListEdits would work on.
    if (m_scan != nullptr) return;
    commitListEdits(m_List_Tx, m_List_Rx, this);
}

void CVelcoraDlg::OnCbnCloseupSelectMode() {
    const QString name = m_cmbMode->currentText();
    // Empty text means no mode is chosen, so the lists are left alone.
    if (name.isEmpty()) return;
    initListColumns();
    loadModeIntoLists(m_modeStore, name, m_List_Tx, m_List_Rx, this);
}

// This handler and the five after it pass the event to the editor of the list it came from; row
// and column count within that list only.
void CVelcoraDlg::OnNMClickList1(int row, int column) {
    IptvLog("OnNMClickList1 \n");
    m_List_Tx_Edit->click(row, column);
}

void CVelcoraDlg::OnNMDblclkListTx(int row, int column) {
    IptvLog("OnNMDblclkListTx \n");
    m_List_Tx_Edit->doubleClick(row, column);
}

// Serves the drop-down inside the Tx list. The page's mode combo has its own handler,
// OnCbnCloseupSelectMode.
void CVelcoraDlg::OnCbnCloseUp() {
    IptvLog("OnCbnCloseUp\n");
    m_List_Tx_Edit->closeUp();
}

void CVelcoraDlg::OnNMClickListRx(int row, int column) {
    IptvLog("OnNMClickList1 \n");
    m_List_Rx_Edit->click(row, column);
}

void CVelcoraDlg::OnNMDblclkListRx(int row, int column) {
    IptvLog("OnNMDblclkListRx \n");
    m_List_Rx_Edit->doubleClick(row, column);
}

// The Rx counterpart of OnCbnCloseUp, kept apart because each editor tracks its own drop-down.
void CVelcoraDlg::OnListCbnRxCloseUp() {
    IptvLog("OnListCbnRxCloseUp\n");
    m_List_Rx_Edit->closeUp();
}
