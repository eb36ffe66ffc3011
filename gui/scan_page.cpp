#include "gui/scan_page.h"

#include "gui/commit_edits.h"
#include "gui/device_list.h"
#include "gui/device_list_pair.h"
#include "gui/drop_down_combo.h"
#include "gui/mode_selection.h"
#include "gui/scan_time.h"
#include "gui/setup_ip_dialog.h"
#include "modes/device_text.h"
#include "net/console_session.h"
#include "protocol/frame.h"
#include "ui_scan_page.h"

namespace orbel {

namespace {

void appendRows(DeviceList* list, const DeviceInfo* records, int count) {
    for (int i = 0; i < count; ++i) appendDeviceRow(list, deviceRow(records[i]));
}

}  // namespace

ScanPage::ScanPage(ScanBackend backend, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<::Ui::ScanPage>()), m_backend(std::move(backend)) {
    m_ui->setupUi(this);
    m_lists = new DeviceListPair(m_ui->txList, m_ui->rxList, this);
    m_ui->scanTimeEdit->setText("3");

    connect(m_ui->startScanButton, &QPushButton::clicked, this, &ScanPage::startScan);
    connect(m_ui->txSetupButton, &QPushButton::clicked, this, &ScanPage::openTxSetup);
    connect(m_ui->rxSetupButton, &QPushButton::clicked, this, &ScanPage::openRxSetup);
    connect(m_ui->updateButton, &QPushButton::clicked, this, &ScanPage::updateBoxes);
    connect(m_ui->modeCombo, &DropDownComboBox::listClosed, this, &ScanPage::loadSelectedMode);
}

ScanPage::~ScanPage() {
    // The threads post to this page: they end before it goes.
    m_scan.reset();
}

void ScanPage::refresh() {
    m_lists->showRegistry();
    setCount(0, m_ui->rxList->rowCount());
    setCount(1, m_ui->txList->rowCount());
    fillModeCombo(m_ui->modeCombo, m_modeStore, ModeOrder::Sorted, QString(), this);
}

void ScanPage::setCount(int tx, int count) {
    if (tx) {
        m_ui->txGroup->setTitle(QString::asprintf("Tx Device: %d", count));
    } else {
        m_ui->rxGroup->setTitle(QString::asprintf("Rx Device: %d", count));
    }
}

void ScanPage::showScanResult() {
    m_ui->rxList->setRowCount(0);
    m_ui->txList->setRowCount(0);
    DeviceArray rxSnapshot{nullptr, 0};
    DeviceArray txSnapshot{nullptr, 0};
    IptvGetDeviceArray(0, &rxSnapshot);
    IptvGetDeviceArray(1, &txSnapshot);
    for (int tx : {0, 1}) {
        const DeviceArray& snapshot = tx ? txSnapshot : rxSnapshot;
        if (snapshot.entryCount > 0) {
            appendRows(tx ? m_ui->txList : m_ui->rxList, snapshot.entries, snapshot.entryCount);
            setCount(tx, snapshot.entryCount);
        }
    }
    DeviceArrayFree(&rxSnapshot);
    DeviceArrayFree(&txSnapshot);
}

void ScanPage::setScanButtonsEnabled(bool enabled) {
    m_ui->startScanButton->setEnabled(enabled);
    m_ui->updateButton->setEnabled(enabled);
    m_ui->rxSetupButton->setEnabled(enabled);
    m_ui->txSetupButton->setEnabled(enabled);
}

void ScanPage::startScan() {
    if (m_scan != nullptr) return;
    m_backend.reselectInterface();
    IptvParserInit(IPTV_PARSER_STALE_LIMIT);
    setCount(0, 0);
    setCount(1, 0);
    m_ui->txList->setRowCount(0);
    m_ui->rxList->setRowCount(0);
    IptvClearDeviceArray(1);
    IptvClearDeviceArray(0);
    setScanButtonsEnabled(false);
    const int seconds = scanSecondsFromText(m_ui->scanTimeEdit->text());
    ScanView* view = this;
    m_scan = std::make_unique<ScanRun>(view, seconds, m_backend.scanDevices);
}

void ScanPage::setProgressRange(int maximum) { m_ui->scanProgress->setRange(0, maximum); }

void ScanPage::setProgressValue(int position) { m_ui->scanProgress->setValue(position); }

void ScanPage::appendScannedRows(int tx, const std::vector<DeviceInfo>& records, int count) {
    appendRows(tx ? m_ui->txList : m_ui->rxList, records.data(), static_cast<int>(records.size()));
    setCount(tx, count);
}

void ScanPage::finishScan() {
    setScanButtonsEnabled(true);
    showScanResult();
    m_scan.reset();
    emit scanFinished();
}

void ScanPage::openTxSetup() { runSetupIpDialog(1, this); }

void ScanPage::openRxSetup() { runSetupIpDialog(0, this); }

void ScanPage::updateBoxes() {
    if (m_scan != nullptr) return;
    commitListEdits(m_ui->txList, m_ui->rxList, this);
}

void ScanPage::loadSelectedMode() {
    const QString name = m_ui->modeCombo->currentText();
    if (name.isEmpty()) return;
    m_lists->resetColumns();
    loadModeIntoLists(m_modeStore, name, m_ui->txList, m_ui->rxList, this);
}

}  // namespace orbel
