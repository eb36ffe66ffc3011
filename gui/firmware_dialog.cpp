/*
 * Uploads one firmware image to a group of selected boxes and shows how far each has got.
 * runFirmwareDialog turns the selected MACs into targets and opens the dialog only if that gives
 * no problem. start checks and reads the image, then hands a shared batch to a background task,
 * and a timer polls the batch to redraw the table and bars. stop only asks the batch to end:
 * m_running stays true until finish, called when the task completes, and until then closing is
 * refused.
 */
#include "gui/firmware_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/message_dialogs.h"
#include "modes/file_access.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

enum BoxColumn { kMacColumn, kIpColumn, kNameColumn, kProgressColumn, kStateColumn, kColumns };

// Refreshes of the rows while the batch runs: often enough to look live, rare enough to cost
// nothing beside the transfers.
constexpr int kRefreshMs = 100;

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Per mille of what the batch has delivered, rounded down: full only when all of it arrived.
int permille(uint64_t part, uint64_t whole) {
    // An empty whole counts as done, which also avoids dividing by zero. 1999 of 2000 bytes give
    // 999, not 1000. The 64-bit product leaves room for the factor 1000.
    return whole == 0 ? 1000 : static_cast<int>(part * 1000 / whole);
}

}  // namespace

// Exactly one of the two MAC lists may be filled; it decides the kind and which registry snapshot
// is searched. Boxes no longer in the snapshot are skipped, which becomes a problem only when none
// is left. Callers must test problem first: whenever it is set, targets is empty.
FirmwareSelection firmwareSelection(const DeviceRegistry& registry,
                                    const std::vector<std::string>& txMacs,
                                    const std::vector<std::string>& rxMacs) {
    FirmwareSelection selection;
    if (!txMacs.empty() && !rxMacs.empty()) {
        selection.problem =
            "Select boxes of one kind: an image is for Tx boxes or for Rx boxes, not both.";
        return selection;
    }
    if (txMacs.empty() && rxMacs.empty()) {
        selection.problem = "Select the boxes to upgrade in the Tx list or in the Rx list.";
        return selection;
    }
    selection.kind = txMacs.empty() ? BoxKind::Rx : BoxKind::Tx;
    const std::vector<std::string>& macs = txMacs.empty() ? rxMacs : txMacs;
    const std::vector<DeviceInfo> records = registry.snapshot(selection.kind);
    for (const std::string& mac : macs) {
        for (const DeviceInfo& record : records) {
            if (formatMac(macOf(record)) != mac) continue;
            selection.targets.push_back(
                {addressOf(record), macOf(record),
                 decodeNameField(std::span<const uint8_t, kDeviceNameFieldSize>(record.name))});
            break;
        }
    }
    if (selection.targets.empty()) {
        selection.problem = "The selected boxes are no longer listed: scan again.";
    }
    return selection;
}

FirmwareDialog::FirmwareDialog(ConsoleContext& context, FirmwareSelection selection,
                               QWidget* parent)
    : QDialog(parent), m_context(context), m_selection(std::move(selection)) {
    setWindowTitle("Upgrade Firmware");
    auto* layout = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    m_type = new QComboBox(this);
    m_type->setObjectName("typeCombo");
    // Each entry carries its FirmwareType as data, which imageType casts back, so the visible
    // texts play no part in the choice.
    if (m_selection.kind == BoxKind::Tx) {
        m_type->addItem("Tx FW (.pkg)", static_cast<int>(FirmwareType::Tx));
        m_type->addItem("Encoder FW (.bin)", static_cast<int>(FirmwareType::Encoder));
    } else {
        m_type->addItem("Rx FW", static_cast<int>(FirmwareType::Rx));
    }
    m_file = new QLineEdit(this);
    m_file->setObjectName("fileEdit");
    m_file->setPlaceholderText("Firmware image file");
    auto* browse = new QPushButton("Browse...", this);
    // Otherwise Enter in the file edit could press this button, as push buttons in a dialog are
    // auto-default.
    browse->setAutoDefault(false);
    fileRow->addWidget(m_type);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);

    m_boxes = new QTableWidget(static_cast<int>(m_selection.targets.size()), kColumns, this);
    m_boxes->setObjectName("boxTable");
    m_boxes->setHorizontalHeaderLabels({"MAC", "IP", "Name", "Progress", "State"});
    m_boxes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_boxes->verticalHeader()->hide();
    m_boxes->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < m_boxes->rowCount(); ++row) {
        // Row k stands for target k as long as the dialog lives. showProgress relies on it, so the
        // rows must not be sorted.
        const BatchTarget& t = m_selection.targets[static_cast<size_t>(row)];
        m_boxes->setItem(row, kMacColumn, new QTableWidgetItem(text(formatMac(t.mac))));
        m_boxes->setItem(row, kIpColumn, new QTableWidgetItem(text(formatIpv4(t.ip))));
        m_boxes->setItem(row, kNameColumn, new QTableWidgetItem(text(t.name)));
        auto* bar = new QProgressBar(m_boxes);
        // The range is that of permille, which moves the bar in finer steps than whole percents.
        bar->setRange(0, 1000);
        bar->setValue(0);
        m_boxes->setCellWidget(row, kProgressColumn, bar);
        m_boxes->setItem(row, kStateColumn, new QTableWidgetItem("waiting"));
    }
    layout->addWidget(m_boxes, 1);

    m_overall = new QProgressBar(this);
    m_overall->setObjectName("overallProgress");
    m_overall->setRange(0, 1000);
    m_overall->setValue(0);
    layout->addWidget(m_overall);
    m_summary = new QLabel(this);
    m_summary->setObjectName("summaryLabel");
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_startStop = new QPushButton("Start", this);
    m_startStop->setObjectName("startStopButton");
    m_startStop->setAutoDefault(false);
    auto* close = new QPushButton("Close", this);
    close->setAutoDefault(false);
    buttons->addWidget(m_startStop);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(760, 420);

    connect(browse, &QPushButton::clicked, this, &FirmwareDialog::chooseFile);
    connect(m_startStop, &QPushButton::clicked, this, [this] { m_running ? stop() : start(); });
    connect(close, &QPushButton::clicked, this, &FirmwareDialog::reject);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &FirmwareDialog::showProgress);
    // Without tasks or a client the dialog still opens but cannot start a batch; start makes the
    // same test.
    if (m_context.tasks == nullptr || m_context.client == nullptr) {
        m_startStop->setEnabled(false);
        m_summary->setText("No box can be reached from here.");
    }
}

FirmwareDialog::~FirmwareDialog() {
    // A batch still running ends at its next chunk or reading; the task holds it until then.
    if (m_batch) m_batch->requestStop();
}

FirmwareType FirmwareDialog::imageType() const {
    return static_cast<FirmwareType>(m_type->currentData().toInt());
}

void FirmwareDialog::chooseFile() {
    const QString filter = imageType() == FirmwareType::Tx ? "Tx FW (*.pkg);;All files (*)"
                           : imageType() == FirmwareType::Encoder
                               ? "Encoder FW (*.bin);;All files (*)"
                               : "All files (*)";
    const QString file =
        QFileDialog::getOpenFileName(this, "Firmware image", m_file->text(), filter);
    // Cancelling returns an empty name and keeps the file chosen before.
    if (!file.isEmpty()) m_file->setText(file);
}

// Every refusal returns before m_running or the controls change, so the operator can correct the
// file name and press Start again.
void FirmwareDialog::start() {
    if (m_running || m_context.tasks == nullptr || m_context.client == nullptr) return;
    if (m_file->text().isEmpty()) {
        m_summary->setText("Choose the firmware image file first.");
        return;
    }
    // Byte counts of an image are 32-bit: 4294967295 bytes pass this test, one more does not. It
    // comes before the reading, so an image over that limit is never loaded. A missing file has
    // size 0 here and is told by the read below.
    if (QFile(m_file->text()).size() > static_cast<qint64>(std::numeric_limits<uint32_t>::max())) {
        m_summary->setText(QString("%1 is larger than 4 GiB.").arg(m_file->text()));
        return;
    }
    // The shared reader refuses a device such as /dev/zero, a named pipe or an image larger
    // than a box takes at once, instead of reading it without end.
    std::string bytes;
    const FileReadResult read =
        readRegularFile(m_file->text().toStdString(), kMaxFirmwareImageBytes, bytes);
    if (read.code == FileReadCode::Missing) {
        m_summary->setText(
            QString("Cannot read %1: No such file or directory").arg(m_file->text()));
        return;
    }
    if (!read) {
        m_summary->setText(
            QString("Cannot read %1: %2").arg(m_file->text(), QString::fromStdString(read.reason)));
        return;
    }
    if (bytes.empty()) {
        m_summary->setText(QString("%1 is empty.").arg(m_file->text()));
        return;
    }
    // The dialog and the task share the batch, so it lives until both have let go of it.
    m_batch = std::make_shared<BatchUpload>(m_selection.targets, imageType(),
                                            std::vector<uint8_t>(bytes.begin(), bytes.end()));
    m_running = true;
    m_type->setEnabled(false);
    m_file->setEnabled(false);
    m_startStop->setText("Stop");
    m_summary->setText("Uploading...");
    m_refresh.start();
    BoxTasks& tasks = *m_context.tasks;
    DeviceClient& client = *m_context.client;
    tasks.run<bool>(
        "firmware batch",
        [batch = m_batch, &client, &tasks] {
            batch->run(client, &tasks.stopFlag());
            return true;
        },
        [dialog = QPointer<FirmwareDialog>(this)](bool) {
            // The pointer is null once the dialog is destroyed, and the result is then dropped.
            if (dialog) dialog->finish();
        });
}

void FirmwareDialog::stop() {
    if (!m_running) return;
    m_batch->requestStop();
    // The button stays off from here on, since finish does not enable it again.
    m_startStop->setEnabled(false);
    m_summary->setText("Stopping...");
}

void FirmwareDialog::reject() {
    // While the batch runs, Close and Escape only ask for a stop and leave the dialog open; they
    // close it once finish has run.
    if (m_running) return stop();
    QDialog::reject();
}

void FirmwareDialog::showProgress() {
    if (!m_batch) return;
    const BatchUpload& batch = *m_batch;
    for (size_t k = 0; k < batch.size(); ++k) {
        const int row = static_cast<int>(k);
        auto* bar = static_cast<QProgressBar*>(m_boxes->cellWidget(row, kProgressColumn));
        const uint32_t delivered = batch.bytesDelivered(k);
        bar->setValue(permille(delivered, batch.imageSize()));
        // The widening matters: in 32 bits the product with 100 would overflow from 42949673 bytes
        // on. The lower bound of 1 keeps the division valid for an image size of 0.
        bar->setFormat(
            QString("%1%").arg(uint64_t{delivered} * 100 / std::max(batch.imageSize(), 1u)));
        m_boxes->item(row, kStateColumn)->setText(text(batch.stateText(k)));
    }
    // The bytes the boxes acknowledged, out of every box's whole image also after a stop.
    const uint64_t delivered = batch.overallBytes();
    const uint64_t planned = batch.plannedBytes();
    m_overall->setValue(permille(delivered, planned));
    // Qt's own percentage rounds 99.9 up to 100: the text says the whole percents delivered.
    m_overall->setFormat(QString("%1% (%2 of %3 bytes)")
                             .arg(QString::number(planned == 0 ? 100 : delivered * 100 / planned),
                                  QString::number(delivered), QString::number(planned)));
}

void FirmwareDialog::finish() {
    m_refresh.stop();
    // The last timer refresh may be 100 ms old, so the rows are drawn once more to show their
    // final state.
    showProgress();
    m_running = false;
    const QString summary = text(batchSummaryText(m_batch->summary()));
    m_summary->setText(summary);
    m_startStop->setText("Start");
    // One batch per dialog: another upload needs a new one, with its targets looked up afresh.
    m_startStop->setEnabled(false);
    // Sent last, when a receiver finds the dialog idle and able to close.
    emit batchFinished(summary);
}

void runFirmwareDialog(ConsoleContext& context, const std::vector<std::string>& txMacs,
                       const std::vector<std::string>& rxMacs, QWidget* parent) {
    // The registry is read once, here: later changes to it do not alter the targets of an open
    // dialog.
    FirmwareSelection selection = firmwareSelection(context.registry, txMacs, rxMacs);
    if (!selection.problem.isEmpty()) return showWarning(parent, selection.problem);
    FirmwareDialog dialog(context, std::move(selection), parent);
    dialog.exec();
}

}  // namespace orbel
