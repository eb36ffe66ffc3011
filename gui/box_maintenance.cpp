/*
 * Turns a right click on a device list into work on the selected boxes: rows are matched to
 * registry records by MAC, and the work then runs as box tasks keyed by MAC text. begin() puts up
 * a box's line before its task is given, and end() replaces it with the outcome and reports the
 * box done. The work lambdas run on task threads and use captured values; the notice lines, m_busy
 * and the lists are touched on the window's thread alone. The result lambdas hold a QPointer
 * because a delivery may come after this object has been destroyed.
 */
#include "gui/box_maintenance.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>

#include "device/box_return.h"
#include "device/device_client.h"
#include "device/identify.h"
#include "device/status_reading.h"
#include "device/texts.h"
#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/device_list.h"
#include "gui/device_list_pair.h"
#include "gui/message_dialogs.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

// What became of a reboot or factory reset of one box.
struct RestartOutcome {
    std::string placeUnknown;  // why it was not sent: where the box restarts could not be read
    Outcome sent;
    // Has a meaning only when sent succeeded, so sent is tested first.
    BoxReturn back;
    // Read from the box once it was back (a factory reset may have changed them).
    std::optional<std::array<uint8_t, 32>> name;
    // Like name and deviceId, stays empty when the box did not come back or the read gave no
    // value; recordReturn() then leaves the registry's value as it was.
    std::optional<uint16_t> groupId;
    std::optional<uint16_t> deviceId;
};

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QString macKey(const Mac& mac) { return text(formatMac(mac)); }

// Falls back to the MAC text when the name field decodes to nothing, so that the label in a line
// or question still tells which box is meant.
QString nameOf(const DeviceInfo& info) {
    const std::string name = decodeNameField(std::span<const uint8_t, 32>(info.name));
    return name.empty() ? macKey(macOf(info)) : text(name);
}

QString labelOf(const QString& name, const Ipv4& ip) {
    return QString("%1 (%2)").arg(name, text(formatIpv4(ip)));
}

// "RX-1 (10.77.1.5)", or "3 boxes" for more than one.
QString boxesText(const std::vector<QString>& labels) {
    return labels.size() == 1 ? labels.front() : QString("%1 boxes").arg(labels.size());
}

// A Tx gives two texts out of the same version bytes, taken at 0 and at 32; other kinds give just
// the one at 0.
QString firmwareLine(const std::vector<uint8_t>& versions, BoxKind kind) {
    if (kind == BoxKind::Tx) {
        return QString("Tx Version: %1, Encoder Version: %2")
            .arg(text(versionFieldText(versions, 0)), text(versionFieldText(versions, 32)));
    }
    return "Rx Version: " + text(versionFieldText(versions, 0));
}

// Lists only the values the reading holds: one with a link and a video lock but no HDCP gives two
// parts joined by a comma.
QString statusLine(const StatusReading& state) {
    if (!state.answered) return "did not answer";
    QStringList parts;
    if (state.link) parts << lanStatusText(*state.link);
    if (state.hdcp) parts << QString("HDCP %1").arg(hdcpStatusText(*state.hdcp));
    if (state.videoLock) parts << videoLockText(*state.videoLock);
    if (!state.firmware.empty()) parts << text(state.firmware);
    return parts.join(", ");
}

}  // namespace

BoxMaintenance::BoxMaintenance(ConsoleContext& context, DeviceListPair& lists, DeviceList* txList,
                               DeviceList* rxList, QWidget* page)
    : QObject(page), m_context(context), m_lists(lists), m_page(page), m_notice(new QLabel(page)) {
    m_notice->setObjectName("maintenanceNoticeLabel");
    m_notice->setWordWrap(true);
    // The lines contain names read from boxes; as plain text, a name with markup characters is
    // shown as it is.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->hide();
    for (DeviceList* list : {txList, rxList}) {
        // Without this policy the list would not emit customContextMenuRequested.
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& position) { showMenu(list, position); });
    }
}

void BoxMaintenance::showMenu(DeviceList* list, const QPoint& position) {
    const int row = list->rowAt(position.y());
    // rowAt() gives -1 below the last row, where there is no box to act on.
    if (row < 0) return;
    // A click on a row outside the selection acts on that row alone, as in a file manager.
    if (!list->selectionModel()->isRowSelected(row, QModelIndex())) list->selectRow(row);

    auto* menu = new QMenu(list);
    menu->setObjectName("boxMenu");
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool canSend = m_context.tasks != nullptr && m_context.client != nullptr;
    struct Item {
        const char* text;
        const char* name;
        std::function<void()> run;
    };
    // The table ends with this call, but connect() copies each run. A run captures the list and
    // not the rows, so the action works on the selection present when it is carried out.
    const Item items[] = {
        {"Identify", "identifyAction", [this, list] { identify(list); }},
        {"Reboot...", "rebootAction", [this, list] { restart(list, false); }},
        {"Factory Reset...", "factoryResetAction", [this, list] { restart(list, true); }},
        {"Read Status", "readStatusAction", [this, list] { readStatus(list); }},
        {"Read Version", "readVersionAction", [this, list] { readVersion(list); }},
    };
    for (const Item& item : items) {
        QAction* action = menu->addAction(item.text);
        action->setObjectName(item.name);
        action->setEnabled(canSend);
        // Queued: the menu closes before a question opens or work starts.
        connect(action, &QAction::triggered, this, item.run, Qt::QueuedConnection);
    }
    // The click position is relative to the viewport, which is also what rowAt() takes, while
    // popup() wants screen coordinates.
    menu->popup(list->viewport()->mapToGlobal(position));
}

std::vector<BoxMaintenance::Box> BoxMaintenance::selectedBoxes(DeviceList* list) {
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // selectedRows() promises no order; sorted, the boxes are asked about and started from the top
    // of the list down.
    std::sort(rows.begin(), rows.end());
    const std::vector<DeviceInfo> tx = m_context.registry.snapshot(BoxKind::Tx);
    const std::vector<DeviceInfo> rx = m_context.registry.snapshot(BoxKind::Rx);
    std::vector<Box> boxes;
    for (const int row : rows) {
        const QTableWidgetItem* macCell = list->item(row, COL_MAC);
        // Stays empty when the cell is missing or its text is no MAC; no record can match then,
        // and the row is reported as not found.
        const std::optional<Mac> mac =
            macCell != nullptr ? parseMac(macCell->text().toStdString()) : std::nullopt;
        // Points into tx or rx, which live until the function returns; the record is copied into
        // boxes before that.
        const DeviceInfo* found = nullptr;
        for (const auto* records : {&tx, &rx}) {
            for (const DeviceInfo& info : *records) {
                if (mac && macOf(info) == *mac && found == nullptr) found = &info;
            }
        }
        if (found == nullptr) {
            const QTableWidgetItem* name = list->item(row, COL_NAME);
            // Keyed by row number because the row may have no readable MAC, so two such rows keep
            // separate lines.
            setLine("row " + QString::number(row),
                    QString("%1: not among the boxes found, nothing sent")
                        .arg(name != nullptr ? name->text() : QString()));
            continue;
        }
        boxes.push_back({*found, labelOf(nameOf(*found), addressOf(*found))});
    }
    return boxes;
}

// The clearing runs before this box is marked busy, so its own finished line goes too and the new
// one is added last. With A still busy and B ended, begin(C) drops B's line, keeps A's and appends
// C's.
void BoxMaintenance::begin(const Mac& mac, const QString& line) {
    m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(),
                                 [this](const auto& l) { return m_busy.count(l.first) == 0; }),
                  m_lines.end());
    m_busy.insert(macKey(mac));
    setLine(macKey(mac), line);
}

// The outcome line stays up until a later begin() clears it. boxDone comes last, so a slot that
// asks busyBoxes() no longer counts this box.
void BoxMaintenance::end(const Mac& mac, const QString& line) {
    m_busy.erase(macKey(mac));
    setLine(macKey(mac), line);
    emit boxDone(mac);
}

// A known key has its line replaced in place, so progress messages do not change the order of the
// boxes on the notice.
void BoxMaintenance::setLine(const QString& key, const QString& line) {
    auto it = std::find_if(m_lines.begin(), m_lines.end(),
                           [&key](const auto& l) { return l.first == key; });
    if (it == m_lines.end()) {
        m_lines.emplace_back(key, line);
    } else {
        it->second = line;
    }
    showLines();
}

void BoxMaintenance::showLines() {
    QStringList lines;
    for (const auto& line : m_lines) lines << line.second;
    m_notice->setText(lines.join("\n"));
    m_notice->setVisible(!lines.isEmpty());
}

void BoxMaintenance::identify(DeviceList* list) {
    if (m_context.tasks == nullptr || m_context.client == nullptr) return;
    const std::vector<DeviceInfo> rxRecords = m_context.registry.snapshot(BoxKind::Rx);
    std::vector<IdentifyTarget> targets;
    for (const Box& box : selectedBoxes(list)) {
        const std::vector<IdentifyTarget> shown = identifyTargetsFor(box.info, rxRecords);
        if (shown.empty()) {
            setLine(macKey(macOf(box.info)), box.label + ": shown by no Rx");
        }
        for (const IdentifyTarget& target : shown) {
            // Two selected boxes can lead to the same target; it is started once, so it does not
            // show its information twice in a row.
            const bool listed = std::any_of(targets.begin(), targets.end(),
                                            [&](const auto& t) { return t.mac == target.mac; });
            if (!listed) targets.push_back(target);
        }
    }
    // The work captures the client by reference, so the client has to outlive the tasks.
    DeviceClient& client = *m_context.client;
    const std::atomic<bool>* stop = &m_context.tasks->stopFlag();
    const std::chrono::milliseconds show = m_identifyTime;
    QPointer<BoxMaintenance> self(this);
    for (const IdentifyTarget& target : targets) {
        const QString label = labelOf(text(target.name), target.ip);
        begin(target.mac, label + ": showing its information...");
        m_context.tasks->run<IdentifyReport>(
            formatMac(target.mac),
            [&client, target, stop, show] {
                IdentifyOptions options;
                options.show = show;
                options.stop = stop;
                // Each target has a task of its own, so several show their information side by
                // side; the list passed holds one target, and front() takes its report.
                return identifyReceivers(client, {target}, options).front();
            },
            [self, label](IdentifyReport report) {
                if (!self) return;
                const QString line = label + ": " + text(report.description());
                // A box that answered its mode reading, even without the mode, is online.
                if (report.status != IdentifyStatus::Skipped) {
                    // A skipped box was not asked, so its online state is left alone. Of the
                    // others, only one that is NotAnswered with a failure that did not come from
                    // the box is recorded as offline.
                    self->m_lists.recordOnline(report.box.mac,
                                               report.status != IdentifyStatus::NotAnswered ||
                                                   answeredByBox(report.failure));
                }
                self->end(report.box.mac, line);
                if (report.leftShowing()) {
                    // After the delivery: the other boxes' outcomes are shown meanwhile.
                    QTimer::singleShot(0, self, [self, line] {
                        if (self) showReport(self->m_page, line);
                    });
                }
            });
    }
}

void BoxMaintenance::restart(DeviceList* list, bool factoryReset) {
    if (m_context.tasks == nullptr || m_context.client == nullptr) return;
    const std::vector<Box> boxes = selectedBoxes(list);
    if (boxes.empty()) return;
    std::vector<QString> labels;
    for (const Box& box : boxes) labels.push_back(box.label);
    QString question =
        factoryReset
            ? QString(
                  "Return %1 to the factory settings?\nNames, group "
                  "ids and addresses may change.")
                  .arg(boxesText(labels))
            : QString("Reboot %1?\nA box shows no video until it is back.").arg(boxesText(labels));
    // A single box is already named in the question itself; several appear there only as "3
    // boxes", so their labels are listed below it.
    if (boxes.size() > 1) {
        QStringList names;
        for (const QString& label : labels) names << label;
        question += "\n\n" + names.join("\n");
    }
    // The boxes were collected before the question, so the ones restarted are those it named, even
    // if the selection or the registry changes while it is open.
    if (!askQuestion(m_page, question)) return;

    DeviceClient& client = *m_context.client;
    BoxTasks* tasks = m_context.tasks;
    // Fetched here on the window's thread and copied into each task, so the work does not reach
    // into m_context.
    const BoxFinder find = m_context.worker.boxFinder();
    const std::chrono::milliseconds timeout = m_returnTimeout;
    const QString doing = factoryReset ? "factory reset" : "reboot";
    QPointer<BoxMaintenance> self(this);
    for (const Box& box : boxes) {
        const Mac mac = macOf(box.info);
        const QString label = box.label;
        begin(mac, QString("%1: %2 sent...").arg(label, doing));
        // Called on the task's thread, so it only posts. Deliveries run in the order posted, and
        // the result is posted after the last progress, so a waiting line cannot overwrite the
        // outcome.
        auto progress = [tasks, self, mac, label](const ReturnProgress& p) {
            tasks->post([self, mac, label, p] {
                if (self) {
                    // Adding 500 before the division rounds to the nearest second: 2600 ms gives
                    // 3100 / 1000 = 3, and 2400 ms gives 2.
                    self->setLine(macKey(mac), QString("%1: waiting for it to come back (%2 s)")
                                                   .arg(label)
                                                   .arg((p.elapsed.count() + 500) / 1000));
                }
            });
        };
        tasks->run<RestartOutcome>(
            formatMac(mac),
            [&client, tasks, find, timeout, mac, factoryReset, progress] {
                RestartOutcome outcome;
                // Found out before the command goes out, because a restarting box cannot be asked;
                // without a place to look for it, nothing is sent.
                const std::optional<ReturnPlace> place =
                    restartPlace(client, mac, !factoryReset, outcome.placeUnknown);
                if (!place) return outcome;
                outcome.sent = factoryReset ? client.factoryReset(mac) : client.reboot(mac);
                if (!outcome.sent) return outcome;
                ReturnWaitOptions wait;
                wait.timeout = timeout;
                // Lets a closing window end the wait early instead of holding up shutDown() for
                // the whole timeout.
                wait.cancel = &tasks->stopFlag();
                wait.find = find;
                wait.progress = progress;
                // Blocks this task's thread until the wait ends. BoxTasks runs eight tasks at
                // once, so of ten boxes restarted together the last two get their command only
                // when earlier ones have finished.
                outcome.back = waitForReturn(client, *place, wait);
                if (!outcome.back) return outcome;
                // The address the box came back with, which may differ from the one in its record;
                // the reads below must go there.
                const Ipv4 ip = outcome.back.address;
                // A failed read just leaves its value empty; the restart still counts as done.
                outcome.name = client.name(ip).value;
                outcome.groupId = client.groupId(ip).value;
                outcome.deviceId = client.deviceId(ip).value;
                return outcome;
            },
            [self, mac, label, doing](RestartOutcome outcome) {
                if (!self) return;
                QString line;
                // The tests follow the order of the work, so the line names the first step that
                // failed; sent and back are still at their defaults when an earlier step ended the
                // task.
                if (!outcome.placeUnknown.empty()) {
                    line = text(outcome.placeUnknown) + "; nothing sent";
                } else if (!outcome.sent) {
                    line = QString("the %1 was not acknowledged (%2)")
                               .arg(doing, text(outcome.sent.description()));
                } else {
                    line = text(outcome.back.description());
                    if (outcome.back) self->recordReturn(mac, outcome);
                }
                self->m_lists.recordOnline(mac, outcome.placeUnknown.empty() && outcome.sent &&
                                                    static_cast<bool>(outcome.back));
                self->end(mac, label + ": " + line);
            });
    }
}

// The new address and device id are written before any signal goes out, so that pages redrawing on
// boxChanged find them in the registry.
void BoxMaintenance::recordReturn(const Mac& mac, const RestartOutcome& outcome) {
    DeviceRegistry& registry = m_context.registry;
    moveRegisteredBox(registry, mac, outcome.back.address);
    if (outcome.deviceId) {
        registry.updateBox(mac, [id = *outcome.deviceId](DeviceInfo& info) { info.deviceId = id; });
    }
    // Without a BoxChanges there is no signal for other pages, so this page's own lists are
    // redrawn directly.
    if (m_context.changes == nullptr) {
        m_lists.redrawBox(mac);
        return;
    }
    if (outcome.name) m_context.changes->nameSet(mac, *outcome.name);
    if (outcome.groupId) m_context.changes->groupIdSet(mac, *outcome.groupId);
    // Sent even when neither name nor group id could be read, since the address or device id may
    // have changed. With both read, boxChanged is emitted three times for the box.
    m_context.changes->announce(mac);
}

// read runs on a task thread and gets no BoxMaintenance, so it cannot touch the window; show runs
// on the window's thread and may update the lists. Both are copied into each box's task, so they
// must not refer to locals of the caller.
template <typename R>
void BoxMaintenance::readEach(
    DeviceList* list, const QString& what,
    std::function<R(DeviceClient&, const Ipv4&, BoxKind)> read,
    std::function<QString(BoxMaintenance&, const Mac&, BoxKind, R)> show) {
    if (m_context.tasks == nullptr || m_context.client == nullptr) return;
    DeviceClient& client = *m_context.client;
    QPointer<BoxMaintenance> self(this);
    for (const Box& box : selectedBoxes(list)) {
        const Mac mac = macOf(box.info);
        const Ipv4 ip = addressOf(box.info);
        const BoxKind kind = kindOf(box.info);
        const QString label = box.label;
        begin(mac, label + ": reading its " + what + "...");
        m_context.tasks->run<R>(
            formatMac(mac), [&client, ip, kind, read] { return read(client, ip, kind); },
            [self, mac, kind, label, show](R result) {
                // show is evaluated before end() is entered, so the lists already hold the result
                // when boxDone is emitted.
                if (self) self->end(mac, label + ": " + show(*self, mac, kind, std::move(result)));
            });
    }
}

void BoxMaintenance::readStatus(DeviceList* list) {
    // readEach() makes this test too, but the stop flag is taken from the tasks before that call.
    if (m_context.tasks == nullptr) return;
    const std::atomic<bool>* stop = &m_context.tasks->stopFlag();
    readEach<StatusReading>(
        list, "status",
        [stop](DeviceClient& client, const Ipv4& ip, BoxKind kind) {
            return readStatusOf(client, ip, kind, stop);
        },
        [](BoxMaintenance& self, const Mac& mac, BoxKind, StatusReading state) {
            self.m_lists.recordReading(mac, state);
            return statusLine(state);
        });
}

void BoxMaintenance::readVersion(DeviceList* list) {
    using Versions = Result<std::vector<uint8_t>>;
    readEach<Versions>(
        list, "version",
        [](DeviceClient& client, const Ipv4& ip, BoxKind kind) {
            return client.versions(ip, kind);
        },
        [](BoxMaintenance& self, const Mac& mac, BoxKind kind, Versions versions) {
            if (!versions.value) {
                // An error other than NoReply still means that the box was reached, so it is
                // recorded as online although no version was read.
                self.m_lists.recordOnline(mac, versions.status != DeviceStatus::NoReply);
                return text(versions.description());
            }
            BoxStatus& status = self.m_lists.statusBook()[formatMac(mac)];
            // Only the firmware was read here: link, HDCP and video lock of an earlier reading are
            // kept, and an empty reading is made only when there was none.
            if (!status.state) status.state = StatusReading{};
            // statusLine() ignores all other values of a reading that is not marked as answered,
            // and a fresh or earlier one may not be.
            status.state->answered = true;
            status.state->firmware = firmwareText(*versions.value, kind);
            self.m_lists.recordOnline(mac, true);
            return firmwareLine(*versions.value, kind);
        });
}

}  // namespace orbel
