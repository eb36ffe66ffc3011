#include "gui/list_marks.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QSignalBlocker>
#include <set>

#include "device/texts.h"
#include "gui/device_list.h"
#include "gui/list_rows.h"
#include "modes/device_text.h"
#include "modes/row_check.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// The role that tells a cell holds an edit not sent yet.
constexpr int kPendingRole = Qt::UserRole + 2;

const QColor kPendingColour(255, 240, 170);
const QColor kFlagColour(255, 210, 210);
const QColor kOfflineColour(255, 180, 180);

const char* const kPendingTip = "Changed here, not sent yet: \"Update\" sends it";

// The records of each MAC text, in registry order: more than one when boxes share a MAC.
using RecordsByMac = std::map<std::string, std::vector<const DeviceInfo*>>;

RecordsByMac byMac(const std::vector<DeviceInfo>& records) {
    RecordsByMac map;
    for (const DeviceInfo& record : records) map[formatMac(record.macAddress)].push_back(&record);
    return map;
}

// MAC text -> every address that carries it, for the MACs of more than one address.
using SharedAddresses = std::map<std::string, std::vector<Ipv4>>;

QString text(const DeviceList* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Sets what differs only, so that unchanged cells cause no repaint.
void setCell(DeviceList* list, int row, int column, const QString& value,
             const QVariant& background = {}, const QString& tip = {}) {
    QTableWidgetItem* item = list->item(row, column);
    if (item == nullptr) return;
    if (item->text() != value) item->setText(value);
    if (item->data(Qt::BackgroundRole) != background) item->setData(Qt::BackgroundRole, background);
    if (item->toolTip() != tip) item->setToolTip(tip);
}

void setShown(QTableWidgetItem* item, const QVariant& shown) {
    if (item != nullptr && item->data(kShownTextRole) != shown)
        item->setData(kShownTextRole, shown);
}

void setPending(QTableWidgetItem* item, bool pending) {
    if (item == nullptr || item->data(kPendingRole).toBool() == pending) return;
    item->setData(kPendingRole, pending);
    QFont font = item->font();
    font.setBold(pending);
    item->setFont(font);
    item->setData(Qt::BackgroundRole, pending ? QVariant(QBrush(kPendingColour)) : QVariant());
    item->setToolTip(pending ? QString(kPendingTip) : QString());
}

QString stateText(const std::optional<int>& value, const char* (*describe)(int)) {
    return value ? QString::fromLatin1(describe(*value)) : QString();
}

// What both lists hold, across them: who carries each group, how often each name is used.
struct ListFacts {
    std::map<QString, QStringList> txOnGroup;  // group id text -> names of the Tx rows on it
    std::map<QString, int> nameUses;           // name -> rows holding it, in both lists
    SharedAddresses sharedMacs;                // from the registry, across both kinds
};

ListFacts factsOf(const DeviceList* txList, const DeviceList* rxList, const MarkSources& sources) {
    ListFacts facts;
    for (const SharedMac& shared : findSharedMacs(sources.txRecords, sources.rxRecords)) {
        facts.sharedMacs.emplace(formatMac(shared.mac), shared.addresses);
    }
    for (int row = 0; row < txList->rowCount(); ++row) {
        facts.txOnGroup[text(txList, row, COL_GROUP_ID)].append(text(txList, row, COL_NAME));
    }
    for (const DeviceList* list : {txList, rxList}) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const QString name = text(list, row, COL_NAME).trimmed();
            if (!name.isEmpty()) ++facts.nameUses[name];
        }
    }
    return facts;
}

// The records of one MAC that no row shows yet: by the address they carry, and in registry
// order for the rows that show none of those addresses.
struct UnshownRecords {
    std::multimap<QString, size_t> byAddress;  // address text -> index in the MAC's records
    std::vector<bool> shown;
    size_t next = 0;  // no record before it is left unshown
};

// The record each row shows. Boxes that share a MAC each keep their own record: a row keeps the
// one of the address it shows, the others take the records left in registry order. A row of a
// MAC with one record takes it at once, so a list of ordinary boxes costs one look-up a row.
std::vector<const DeviceInfo*> recordsOfRows(const DeviceList* list, const RecordsByMac& records) {
    std::vector<const DeviceInfo*> chosen(static_cast<size_t>(list->rowCount()), nullptr);
    std::map<std::string, UnshownRecords> unshown;
    std::vector<std::pair<int, UnshownRecords*>> later;
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto found = records.find(text(list, row, COL_MAC).toStdString());
        if (found == records.end()) continue;
        const std::vector<const DeviceInfo*>& candidates = found->second;
        if (candidates.size() == 1) {
            chosen[static_cast<size_t>(row)] = candidates.front();
            continue;
        }
        const auto [entry, added] = unshown.try_emplace(found->first);
        UnshownRecords& left = entry->second;
        if (added) {
            left.shown.assign(candidates.size(), false);
            for (size_t i = 0; i < candidates.size(); ++i) {
                left.byAddress.emplace(QString::fromStdString(formatIpv4(candidates[i]->ipAddress)),
                                       i);
            }
        }
        const auto same = left.byAddress.find(text(list, row, COL_IP));
        if (same == left.byAddress.end()) {
            later.emplace_back(row, &left);
            continue;
        }
        chosen[static_cast<size_t>(row)] = candidates[same->second];
        left.shown[same->second] = true;
        left.byAddress.erase(same);
    }
    for (const auto& [row, left] : later) {
        const std::vector<const DeviceInfo*>& candidates =
            records.find(text(list, row, COL_MAC).toStdString())->second;
        while (left->next < candidates.size() && left->shown[left->next]) ++left->next;
        // More rows than records (a mode's rows): the extra ones show the first record.
        if (left->next == candidates.size()) {
            chosen[static_cast<size_t>(row)] = candidates.front();
            continue;
        }
        left->shown[left->next] = true;
        chosen[static_cast<size_t>(row)] = candidates[left->next];
    }
    return chosen;
}

QStringList flagsOf(const DeviceList* list, bool tx, int row, const ListFacts& facts,
                    const DeviceInfo* record) {
    QStringList flags;
    const QString name = text(list, row, COL_NAME);
    if (name.trimmed().isEmpty()) {
        flags << "blank name";
    } else if (const auto problem = rowProblem(ListRows(const_cast<DeviceList*>(list)), row)) {
        flags << "bad value: " + QString::fromStdString(*problem);
    }
    if (record == nullptr) flags << "not found by the last scan";
    const auto sharing = facts.sharedMacs.find(text(list, row, COL_MAC).toStdString());
    if (record != nullptr && sharing != facts.sharedMacs.end()) {
        const Ipv4 own = addressOf(*record);
        flags << "MAC shared with " +
                     QString::fromStdString(addressList(sharing->second, kListedAddresses, &own));
    }
    const auto uses = facts.nameUses.find(name.trimmed());
    if (uses != facts.nameUses.end() && uses->second > 1) {
        flags << "name used by another box";
    }
    const QString group = text(list, row, COL_GROUP_ID);
    const auto carriers = facts.txOnGroup.find(group);
    if (tx) {
        if (carriers != facts.txOnGroup.end() && carriers->second.size() > 1) {
            flags << QString("group %1 shared by %2 Tx").arg(group).arg(carriers->second.size());
        }
    } else if (carriers == facts.txOnGroup.end()) {
        flags << QString("no Tx on group %1").arg(group);
    }
    return flags;
}

void markList(DeviceList* list, bool tx, const RecordsByMac& records, const MarkSources& sources,
              const ListFacts& facts) {
    const BoxStatusBook& book = sources.book;
    const QSignalBlocker quiet(list);
    const std::vector<const DeviceInfo*> recordOfRow = recordsOfRows(list, records);
    for (int row = 0; row < list->rowCount(); ++row) {
        const std::string mac = text(list, row, COL_MAC).toStdString();
        const DeviceInfo* record = recordOfRow[static_cast<size_t>(row)];
        const auto entry = book.find(mac);
        const BoxStatus status = entry != book.end() ? entry->second : BoxStatus{};

        setCell(list, row, COL_IP,
                record != nullptr ? QString::fromStdString(formatIpv4(record->ipAddress)) : "");
        // A box found by the last scan answered it: online until a command or reading says not.
        const std::optional<bool> online =
            status.online ? status.online
                          : (record != nullptr ? std::optional(true) : std::nullopt);
        setCell(list, row, COL_ONLINE, online ? (*online ? "online" : "offline") : "",
                online && !*online ? QVariant(QBrush(kOfflineColour)) : QVariant(),
                online && !*online ? "The box did not answer the last command or reading" : "");
        const bool known = status.state && status.state->answered;
        const StatusReading state = known ? *status.state : StatusReading{};
        setCell(list, row, COL_LINK, stateText(state.link, lanStatusText));
        setCell(list, row, COL_HDCP, stateText(state.hdcp, hdcpStatusText));
        setCell(list, row, COL_VIDEO, stateText(state.videoLock, videoLockText));
        setCell(list, row, COL_FIRMWARE, QString::fromStdString(state.firmware));

        const QStringList flags = flagsOf(list, tx, row, facts, record);
        setCell(list, row, COL_FLAGS, flags.join("; "),
                flags.isEmpty() ? QVariant() : QVariant(QBrush(kFlagColour)), flags.join("\n"));

        const DeviceRow stored = record != nullptr ? deviceRow(*record) : DeviceRow{};
        for (int column : {COL_DEVICE_ID, COL_NAME, COL_GROUP_ID}) {
            setPending(list->item(row, column),
                       sources.markUnsent && record != nullptr &&
                           text(list, row, column).toStdString() != stored[column]);
        }
        if (!tx) {
            const QString group = text(list, row, COL_GROUP_ID);
            const auto carriers = facts.txOnGroup.find(group);
            setShown(list->item(row, COL_GROUP_ID),
                     carriers != facts.txOnGroup.end()
                         ? QString("%1 · %2").arg(group, carriers->second.join(", "))
                         : QString("%1 · no Tx").arg(group));
        }
    }
}

}  // namespace

void markLists(DeviceList* txList, DeviceList* rxList, const MarkSources& sources) {
    const ListFacts facts = factsOf(txList, rxList, sources);
    markList(txList, true, byMac(sources.txRecords), sources, facts);
    markList(rxList, false, byMac(sources.rxRecords), sources, facts);
}

bool isPendingCell(const DeviceList* list, int row, int column) {
    const QTableWidgetItem* item = list->item(row, column);
    return item != nullptr && item->data(kPendingRole).toBool();
}

}  // namespace orbel
