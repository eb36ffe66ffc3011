#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "protocol/device_record.h"

class QLabel;
class QPoint;
class QWidget;

namespace orbel {

struct ConsoleContext;
class DeviceClient;
class DeviceList;
class DeviceListPair;
struct RestartOutcome;

// The context menu of a page's device lists: "Identify", "Reboot...", "Factory Reset...",
// "Read Status" and "Read Version" for the boxes of the rows selected in the list clicked. Each
// box's work runs as a box task keyed by its MAC, so the window goes on working; each box's
// progress and outcome are shown on a notice line of the page. A box left showing its
// information after an identify is also reported in a dialog: its screen stays so.
class BoxMaintenance : public QObject {
    Q_OBJECT
public:
    // Serves the two lists of page (shown through lists); the notice line is made here, for the
    // page to place.
    BoxMaintenance(ConsoleContext& context, DeviceListPair& lists, DeviceList* txList,
                   DeviceList* rxList, QWidget* page);

    // Where the page places the notice line.
    QLabel* notice() const { return m_notice; }
    // How long identify shows the information (5 s) and a restarted box is waited for (60 s).
    void setIdentifyTime(std::chrono::milliseconds show) { m_identifyTime = show; }
    void setReturnTimeout(std::chrono::milliseconds timeout) { m_returnTimeout = timeout; }

    // The menu's actions on the selected boxes of list. Reboot and factory reset ask first.
    void identify(DeviceList* list);
    void restart(DeviceList* list, bool factoryReset);
    void readStatus(DeviceList* list);
    void readVersion(DeviceList* list);

    // Boxes whose work has not ended yet.
    int busyBoxes() const { return static_cast<int>(m_busy.size()); }

signals:
    // The work of one box has ended and its outcome is on the notice line.
    void boxDone(orbel::Mac mac);

private:
    // A box of a selected row, as the registry knows it.
    struct Box {
        DeviceInfo info;
        QString label;  // "name (address)"
    };
    void showMenu(DeviceList* list, const QPoint& position);
    // The registry's boxes of the rows selected in list; rows of boxes not found are named on
    // the notice line.
    std::vector<Box> selectedBoxes(DeviceList* list);
    // Starts a box's line: lines of boxes whose work has ended are cleared first.
    void begin(const Mac& mac, const QString& text);
    void end(const Mac& mac, const QString& text);
    void setLine(const QString& key, const QString& text);
    void showLines();
    // Reads each selected box with read on a box task and shows what show makes of it.
    template <typename R>
    void readEach(DeviceList* list, const QString& what,
                  std::function<R(DeviceClient&, const Ipv4&, BoxKind)> read,
                  std::function<QString(BoxMaintenance&, const Mac&, BoxKind, R)> show);
    // After a restart: the box's address and its settings as read once it was back.
    void recordReturn(const Mac& mac, const RestartOutcome& outcome);

    ConsoleContext& m_context;
    DeviceListPair& m_lists;
    QWidget* m_page;
    QLabel* m_notice;
    std::vector<std::pair<QString, QString>> m_lines;  // box MAC text -> its line, in order
    std::set<QString> m_busy;
    std::chrono::milliseconds m_identifyTime{5000};
    std::chrono::milliseconds m_returnTimeout{60000};
};

}  // namespace orbel
