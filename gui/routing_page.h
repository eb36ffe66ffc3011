#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "device/change_check.h"
#include "protocol/device_record.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace orbel {

struct ConsoleContext;
class RoutingMatrixModel;

// The "Routing" page: the routing matrix, Tx across and Rx down. A click on a crosspoint routes
// that Rx to the Tx at once (one group id command to the Rx, by its address); with several Rx
// rows selected (by their headers), a click in a Tx's column or on its header routes them all.
// "Undo" (Ctrl+Z) puts back the group ids the last routing changed. What was not acknowledged or
// was refused stays as it was and is named in the line under the matrix. Acknowledged routes
// reach the registry and every page through the context's BoxChanges.
class RoutingPage : public QWidget {
    Q_OBJECT
public:
    explicit RoutingPage(ConsoleContext& context, QWidget* parent = nullptr);
    ~RoutingPage() override;

    // Shows the registry again; the window calls it when the page is shown.
    void refresh();
    // A crosspoint of the matrix as shown (after the filter): routes the selected Rx rows when
    // row is one of them, else that Rx alone.
    void routeAt(int row, int column);
    // The selected Rx rows to the Tx of column.
    void routeSelectedTo(int column);
    // Puts back the group ids the last routing changed; nothing while a routing is being sent.
    void undo();
    // Routings sent and not yet acknowledged or given up.
    int routesRunning() const { return m_running; }
    // Lets the running routings end after their commands in flight and send no further one;
    // what was routed and what was not sent is then shown at once, or logged when unattended.
    void stopRouting(bool unattended);

signals:
    // A routing or an undo has ended and its outcome is in the line under the matrix.
    void routingFinished();

private:
    // One Rx's change of a routing.
    struct Step {
        DeviceInfo rx;
        int group = 0;  // the group id sent
        int formerGroup = 0;
        CheckedChange result;
    };
    struct Action;
    void routeRows(const std::vector<int>& rows, int column);
    void start(std::vector<Step> steps, bool undoing, const std::string& target);
    void finishStep(const std::shared_ptr<Action>& action, size_t step, CheckedChange result);
    void finish(const Action& action);
    // The registry and the pages learn the acknowledged group id of the Rx.
    void announce(const Step& step);
    void showCounts();
    void updateUndoButton();
    std::vector<int> selectedRows() const;

    ConsoleContext& m_context;
    RoutingMatrixModel* m_model;
    QLineEdit* m_filter;
    QTableView* m_view;
    QPushButton* m_undoButton;
    QLabel* m_countLabel;
    QLabel* m_messageLabel;
    // The acknowledged steps of each routing, the last one last.
    std::vector<std::vector<Step>> m_undoSteps;
    int m_running = 0;
    // Set by stopRouting: the routings' steps not yet sent are not sent; shared with their tasks.
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_reportAtOnce = false;
    bool m_unattended = false;
};

}  // namespace orbel
