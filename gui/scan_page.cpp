/*
 * Runs scans and Updates as two states that exclude each other, m_scanning and m_updating, while
 * the context's worker does the network part and reports back by signals. A scan empties the lists
 * and the registry; a one-second timer then copies newly registered boxes into the lists until
 * finishScan redraws both from the registry and starts a status read. An Update hands the worker a
 * copy of the rows, and finishUpdate turns the outcome of each command into online marks and a
 * summary. Both flags are set before the worker is called and cleared by its finishing signal, not
 * by the stop or cancel request.
 */
#include "gui/scan_page.h"

#include "gui/backup_actions.h"
#include "gui/box_changes.h"
#include "gui/box_maintenance.h"
#include "gui/commit_edits.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/device_list.h"
#include "gui/device_list_pair.h"
#include "gui/drop_down_combo.h"
#include "gui/firmware_dialog.h"
#include "gui/interface_selection.h"
#include "gui/list_rows.h"
#include "gui/message_dialogs.h"
#include "gui/mode_selection.h"
#include "gui/scan_time.h"
#include "gui/setup_ip_dialog.h"
#include "gui/status_reader.h"
#include "log/logger.h"
#include "modes/device_text.h"
#include "net/registry.h"
#include "ui_scan_page.h"

namespace orbel {

namespace {

// Enough lines to name every box of a small installation; the dialog stays on the screen.
constexpr int kWarningLines = 10;

const char* const kStartScanText = "Start Scan";
const char* const kStopScanText = "Stop Scan";
const char* const kUpdateText = "Update";
const char* const kCancelUpdateText = "Cancel";

// The array at records must hold at least count entries; a count of 0 adds nothing.
void appendRows(DeviceList* list, const DeviceInfo* records, int count) {
    for (int i = 0; i < count; ++i) appendDeviceRow(list, deviceRow(records[i]));
}

// A copy of a list's rows that the worker can read while the list stays the window's.
VectorRowList rowsOf(DeviceList* list) {
    const ListRows rows(list);
    VectorRowList copy;
    // Cells are taken as they stand now, edits included; an edit made later does not reach the
    // copy.
    for (int i = 0; i < rows.rowCount(); ++i) {
        copy.appendRow({rows.cell(i, COL_DEVICE_ID), rows.cell(i, COL_NAME),
                        rows.cell(i, COL_GROUP_ID), rows.cell(i, COL_MAC)});
    }
    return copy;
}

}  // namespace

ScanPage::ScanPage(ConsoleContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_ui(std::make_unique<::Ui::ScanPage>()),
      m_modeStore(context.modeFilePath, context.log) {
    m_ui->setupUi(this);
    // The list widgets exist only after setupUi, so the pair has to be built below it.
    m_lists =
        new DeviceListPair(m_ui->txList, m_ui->rxList, m_context.registry, m_context.log, this);
    m_ui->scanTimeEdit->setText("3");
    prepareScanTimeEdit(m_ui->scanTimeEdit);
    m_scanClock.setInterval(1000);
    connect(&m_scanClock, &QTimer::timeout, this, &ScanPage::showScanProgress);
    // One button does both jobs: the flag decides at the click, and the label merely follows the
    // state.
    connect(m_ui->startScanButton, &QPushButton::clicked, this, [this] {
        if (m_scanning) {
            stopScan();
        } else {
            startScan();
        }
    });
    connect(m_ui->updateButton, &QPushButton::clicked, this, [this] {
        if (m_updating) {
            cancelUpdate();
        } else {
            updateBoxes();
        }
    });
    connect(m_ui->txSetupButton, &QPushButton::clicked, this, &ScanPage::openTxSetup);
    connect(m_ui->rxSetupButton, &QPushButton::clicked, this, &ScanPage::openRxSetup);
    connect(m_ui->firmwareButton, &QPushButton::clicked, this, [this] {
        runFirmwareDialog(m_context, selectedMacs(m_ui->txList), selectedMacs(m_ui->rxList), this);
    });
    // Connected to the closing of the drop-down list and not to an index change, because refresh
    // and forgetMode also change the combo from code, and that must not replace the rows.
    connect(m_ui->modeCombo, &DropDownComboBox::listClosed, this, &ScanPage::loadSelectedMode);
    connect(m_ui->filterEdit, &QLineEdit::textChanged, m_lists, &DeviceListPair::setFilter);
    connect(m_ui->readStatusButton, &QPushButton::clicked, this, &ScanPage::readStatus);
    m_ui->readStatusButton->setEnabled(m_context.status != nullptr);
    m_backup = new BackupActions(m_context, m_ui->readStatusButton, this);
    if (m_context.status != nullptr) {
        connect(m_context.status, &StatusReader::boxRead, this, &ScanPage::showStatusReading);
        connect(m_context.status, &StatusReader::finished, this, [this] {
            m_lists->refreshMarks();
            emit statusShown();
        });
    }
    auto* maintenance = new BoxMaintenance(m_context, *m_lists, m_ui->txList, m_ui->rxList, this);
    m_ui->pageLayout->addWidget(maintenance->notice());
    if (m_context.changes != nullptr) {
        connect(m_context.changes, &BoxChanges::boxChanged, m_lists, &DeviceListPair::redrawBox);
    }
    ConsoleWorker& worker = m_context.worker;
    // The worker belongs to the context and not to this page, so its signals can arrive when this
    // page has nothing running. The three handlers therefore return at once unless their own flag
    // is set.
    connect(&worker, &ConsoleWorker::scanFinished, this, &ScanPage::finishScan);
    connect(&worker, &ConsoleWorker::updateProgress, this, &ScanPage::showUpdateProgress);
    connect(&worker, &ConsoleWorker::updateFinished, this, &ScanPage::finishUpdate);
}

ScanPage::~ScanPage() = default;

void ScanPage::refresh() {
    m_lists->showRegistry();
    showScanNotice();
    setCount(0, m_ui->rxList->rowCount());
    setCount(1, m_ui->txList->rowCount());
    // During a scan the progress display goes on from what is shown now, so no box shows twice.
    if (m_scanning) {
        // With 5 Tx rows now listed, the next timer step goes on at record index 5.
        m_txShown = m_ui->txList->rowCount();
        m_rxShown = m_ui->rxList->rowCount();
    }
    fillModeCombo(m_ui->modeCombo, m_modeStore, ModeOrder::Sorted, QString(), m_context, this);
}

void ScanPage::setCount(int tx, int count) {
    if (tx) {
        m_ui->txGroup->setTitle(QString::asprintf("Tx Device: %d", count));
    } else {
        m_ui->rxGroup->setTitle(QString::asprintf("Rx Device: %d", count));
    }
}

void ScanPage::showScanResult() {
    // The timer steps have already listed boxes, and the whole snapshot is appended below; without
    // emptying the lists those boxes would appear twice.
    m_ui->rxList->setRowCount(0);
    m_ui->txList->setRowCount(0);
    const std::vector<DeviceInfo> rxSnapshot = m_context.registry.snapshot(BoxKind::Rx);
    const std::vector<DeviceInfo> txSnapshot = m_context.registry.snapshot(BoxKind::Tx);
    for (int tx : {0, 1}) {
        const std::vector<DeviceInfo>& snapshot = tx ? txSnapshot : rxSnapshot;
        // A kind without boxes keeps its title, which startScan has already put to 0.
        if (!snapshot.empty()) {
            const int count = static_cast<int>(snapshot.size());
            appendRows(tx ? m_ui->txList : m_ui->rxList, snapshot.data(), count);
            setCount(tx, count);
        }
    }
}

void ScanPage::showScanNotice() {
    QStringList lines;
    const std::vector<SharedMac> shared = m_context.registry.sharedMacs();
    for (size_t i = 0; i < shared.size() && i < kListedAddresses; ++i) {
        lines << QString::fromStdString(describeSharedMac(shared[i])) +
                     ": \"Update\" sends nothing by this MAC";
    }
    if (shared.size() > kListedAddresses) {
        // Counts what the loop above left out: two MACs beyond the limit give "And 2 more MACs".
        lines << QString("And %1 more MACs are used by more than one box.")
                     .arg(shared.size() - kListedAddresses);
    }
    if (m_context.registry.full()) {
        lines << QString("The scan stopped recording at %1 boxes; further boxes are not listed.")
                     .arg(kMaxRegisteredBoxes);
    }
    m_ui->scanNoticeLabel->setText(lines.join("\n"));
    // A hidden label takes no room in the layout, so the page closes up when there is nothing to
    // warn of.
    m_ui->scanNoticeLabel->setVisible(!lines.isEmpty());
}

void ScanPage::forgetMode() { m_ui->modeCombo->setCurrentIndex(-1); }

void ScanPage::readStatus() {
    // During a scan the registry is still filling, so a read would miss boxes; finishScan calls
    // this again once the scan is over.
    if (m_context.status == nullptr || m_scanning) return;
    std::vector<StatusTarget> targets;
    for (BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
        // Targets come from the registry and not from the lists, so edited rows or a loaded mode
        // do not change which boxes are asked.
        for (const DeviceInfo& info : m_context.registry.snapshot(kind)) {
            targets.push_back({macOf(info), addressOf(info), kind});
        }
    }
    m_context.status->read(std::move(targets));
}

void ScanPage::showStatusReading(const Mac& mac, const StatusReading& state) {
    m_lists->recordReading(mac, state);
}

// Callers that start work pass false and then enable their own button again, since it now stops
// that work. That order matters: called afterwards, this would leave the operator no way to stop.
void ScanPage::setWorkButtonsEnabled(bool enabled) {
    m_ui->startScanButton->setEnabled(enabled);
    m_ui->updateButton->setEnabled(enabled);
    m_ui->rxSetupButton->setEnabled(enabled);
    m_ui->txSetupButton->setEnabled(enabled);
    m_ui->readStatusButton->setEnabled(enabled && m_context.status != nullptr);
    m_ui->firmwareButton->setEnabled(enabled);
}

void ScanPage::startScan() {
    // The worker is asked as well as the two flags, because it can be busy with work this page did
    // not start.
    if (m_scanning || m_updating || m_context.worker.busy()) return;
    // Without a usable interface nobody could answer: the operator learns why instead.
    if (m_context.interfaces != nullptr) {
        // Selected before anything is cleared, so a refusal leaves the lists, the registry and the
        // chosen mode as they were.
        const LocalInterface local = m_context.interfaces->select();
        if (!local) {
            showReport(this, InterfaceSelection::statusText(local));
            return;
        }
    }
    setCount(0, 0);
    setCount(1, 0);
    m_ui->txList->setRowCount(0);
    m_ui->rxList->setRowCount(0);
    forgetMode();
    m_ui->updateSummaryLabel->clear();
    m_ui->scanNoticeLabel->clear();
    m_ui->scanNoticeLabel->hide();
    // A scan starts over: what boxes said before is not theirs to say any more.
    if (m_context.status != nullptr) m_context.status->cancel();
    m_lists->statusBook().clear();
    // Emptied here, before the first progress step can look at it.
    m_context.registry.clear();
    setWorkButtonsEnabled(false);
    // The scan's own button stays: it stops the scan.
    m_ui->startScanButton->setText(kStopScanText);
    m_ui->startScanButton->setEnabled(true);
    // The typed time is read once, so the progress range and the worker's scan use the same length
    // even if the text is edited meanwhile.
    m_scanSeconds = scanSecondsFromText(m_ui->scanTimeEdit->text());
    m_scanTick = 0;
    // These counts must go back to 0 together with the registry. A leftover 5 would keep the first
    // five boxes of the new scan out of the lists until a sixth was found.
    m_txShown = 0;
    m_rxShown = 0;
    m_ui->scanProgress->setRange(0, m_scanSeconds);
    m_ui->scanProgress->setValue(0);
    // Set before the worker starts, because finishScan ignores a result that arrives while this is
    // false.
    m_scanning = true;
    m_scanClock.start();
    m_context.worker.scan(m_scanSeconds);
}

void ScanPage::stopScan() {
    if (!m_scanning) return;
    m_context.log.info("scan stopped by the operator\n");
    // The scan is still running after this request. Disabling the button prevents a second one,
    // and finishScan enables it again when the worker reports the end.
    m_ui->startScanButton->setEnabled(false);
    m_context.worker.stop();
}

// Relies on new records joining the end of the snapshot while a scan runs. With 3 shown and 5
// registered, records 3 and 4 are logged and appended, and the shown count becomes 5.
void ScanPage::showNewRecords(BoxKind kind) {
    const bool tx = kind == BoxKind::Tx;
    // A reference, so that the assignment at the end updates the member of the right kind.
    int& shown = tx ? m_txShown : m_rxShown;
    const std::vector<DeviceInfo> snapshot = m_context.registry.snapshot(kind);
    const int count = static_cast<int>(snapshot.size());
    // Also covers a snapshot shorter than what is shown, for which the pointer and count passed to
    // appendRows would be out of range.
    if (count <= shown) return;
    for (int i = shown; i < count; ++i) {
        const DeviceInfo& info = snapshot[static_cast<size_t>(i)];
        const DeviceRow row = deviceRow(info);
        const char* mac = row[COL_MAC].c_str();
        const char* name = row[COL_NAME].c_str();
        if (tx) {
            m_context.log.debug(" tTxArray  MAC is : %s ,groupIdString:%u, deviceIdString:%u\n",
                                mac, info.groupId, info.deviceId);
            m_context.log.debug("tTxArray.entryCount:%d, i:%d, name:%s \n", count, i, name);
        } else {
            m_context.log.debug(" tRxArray  MAC is : %s ,groupIdString:%u,deviceIdString:%u\n", mac,
                                info.groupId, info.deviceId);
            m_context.log.debug("tRxArray.entryCount:%d, i:%d, name:%s \n", count, i, name);
        }
    }
    appendRows(tx ? m_ui->txList : m_ui->rxList, snapshot.data() + shown, count - shown);
    setCount(tx ? 1 : 0, count);
    shown = count;
    m_lists->refreshMarks();
}

void ScanPage::showScanProgress() {
    ++m_scanTick;
    showNewRecords(BoxKind::Rx);
    showNewRecords(BoxKind::Tx);
    showScanNotice();
    // The worker's signal ends the scan, not this timer, so ticks can outnumber the seconds. In a
    // scan of 3 seconds a fourth tick still sets 3; Qt ignores a value above the maximum.
    m_ui->scanProgress->setValue(std::min(m_scanTick, m_scanSeconds));
}

void ScanPage::finishScan() {
    if (!m_scanning) return;
    m_scanClock.stop();
    // Cleared before the calls below, because readStatus returns at once while a scan is marked as
    // running.
    m_scanning = false;
    m_ui->scanProgress->setValue(0);
    m_ui->startScanButton->setText(kStartScanText);
    setWorkButtonsEnabled(true);
    showScanResult();
    showScanNotice();
    m_lists->refreshMarks();
    readStatus();
    emit scanFinished();
}

void ScanPage::openTxSetup() { runSetupIpDialog(1, m_context, this); }

void ScanPage::openRxSetup() { runSetupIpDialog(0, m_context, this); }

std::vector<std::string> ScanPage::selectedMacs(DeviceList* list) {
    std::vector<std::string> macs;
    const ListRows rows(list);
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
        macs.push_back(rows.cell(index.row(), COL_MAC));
    }
    return macs;
}

void ScanPage::updateBoxes() {
    if (m_scanning || m_updating || m_context.worker.busy()) return;
    setWorkButtonsEnabled(false);
    m_ui->updateButton->setText(kCancelUpdateText);
    m_ui->updateButton->setEnabled(true);
    // A mode loaded now would replace the rows being applied.
    m_ui->modeCombo->setEnabled(false);
    m_ui->scanProgress->setRange(0, 1);
    m_ui->scanProgress->setValue(0);
    m_ui->updateSummaryLabel->setText("Update: sending...");
    // Set before the worker is called, for the same reason as in startScan: progress and outcome
    // are dropped while it is false.
    m_updating = true;
    m_context.worker.update(rowsOf(m_ui->txList), rowsOf(m_ui->rxList));
}

void ScanPage::cancelUpdate() {
    if (!m_updating) return;
    m_context.log.info("Update cancelled by the operator\n");
    // Commands may still be in flight, so the page stays in its updating state until finishUpdate
    // restores the buttons and the combo.
    m_ui->updateButton->setEnabled(false);
    m_context.worker.cancel();
}

void ScanPage::showUpdateProgress(int done, int total) {
    if (!m_updating) return;
    // An Update with nothing to send would give the range 0 to 0, which Qt draws as an endless
    // busy bar; the maximum is therefore at least 1.
    m_ui->scanProgress->setRange(0, std::max(total, 1));
    m_ui->scanProgress->setValue(done);
}

void ScanPage::finishUpdate(const UpdateResult& result) {
    if (!m_updating) return;
    m_updating = false;
    m_ui->scanProgress->setValue(0);
    m_ui->updateButton->setText(kUpdateText);
    m_ui->modeCombo->setEnabled(true);
    setWorkButtonsEnabled(true);
    // A box that answered is online, whatever it answered; one that stayed silent is not.
    for (const IdentityCommand& command : result.sent) {
        // A change read back after a lost acknowledgement was answered by the reading.
        const bool answered = answeredByBox(command.result) ||
                              command.fate == ChangeFate::ReadBack ||
                              command.fate == ChangeFate::NotApplied;
        // Three cases: an answer marks the box online, an unknown fate without an answer marks it
        // offline, and any other unanswered command leaves the mark as it was, since it says
        // nothing about the box.
        if (answered || command.fate == ChangeFate::Unknown) {
            m_lists->statusBook()[formatMac(command.mac)].online = answered;
        }
    }
    m_lists->refreshMarks();
    m_ui->updateSummaryLabel->setText(QString::fromStdString(updateSummaryText(result)));
    // Nobody could close a dialog here. The summary is logged for a complete Update too, the
    // detailed warning just for an incomplete one.
    if (m_unattended) {
        m_context.log.warning("Update: %s\n", updateSummaryText(result).c_str());
        if (!result.complete())
            m_context.log.warning("%s\n",
                                  updateWarningText(result, kWarningLines).toStdString().c_str());
    } else if (!result.complete()) {
        showReport(this, updateWarningText(result, kWarningLines));
    }
    emit updateFinished(result);
}

void ScanPage::loadSelectedMode() {
    const QString name = m_ui->modeCombo->currentText();
    // The list can close with nothing chosen, which gives an empty name and must leave the rows
    // alone.
    if (name.isEmpty() || m_updating) return;
    m_lists->resetColumns();
    loadModeIntoLists(m_modeStore, name, m_ui->txList, m_ui->rxList, this);
    m_lists->refreshMarks();
    // The summary spoke of the rows that the mode has just replaced.
    m_ui->updateSummaryLabel->clear();
}

}  // namespace orbel
