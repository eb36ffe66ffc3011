/*
 * Routes Rx to a Tx from clicks in the matrix and takes routings back. A click on a cell or a Tx
 * header becomes a list of steps, which start hands to the task runner as one task per Rx. Each
 * answer comes back through finishStep, which clears the pending mark and passes on a group that
 * was applied; the last answer of an action leads to finish, which reports and records the undo.
 * m_running counts the actions still out and holds undo back, and m_stop makes tasks not yet begun
 * return without sending.
 */
#include "gui/routing_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "device/device_client.h"
#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/message_dialogs.h"
#include "gui/routing_matrix_model.h"
#include "log/logger.h"
#include "modes/device_text.h"
#include "modes/routing.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

// The routings Undo can go back through.
constexpr size_t kUndoDepth = 50;
// Failures named in the line under the matrix before the rest are counted.
constexpr size_t kListedFailures = 5;

// A table whose left clicks and Enter or Space on a cell are crosspoints, not selections: the
// Rx rows are selected by their headers, and a click routes them.
class RoutingMatrixView : public QTableView {
public:
    // crosspoint has to hold a callable, as the handlers call it without testing it.
    explicit RoutingMatrixView(std::function<void(int row, int column)> crosspoint)
        : m_crosspoint(std::move(crosspoint)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Invalid for a point beyond the last row or column; such clicks, and other buttons, keep
        // the table's usual handling.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() != Qt::LeftButton || !index.isValid()) {
            QTableView::mousePressEvent(event);
            return;
        }
        // Moves the current cell but leaves the selection alone. The base class would select the
        // clicked row instead, and routeAt could no longer route the rows selected before the
        // click.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_crosspoint(index.row(), index.column());
    }
    // The second click of a double click is no second routing.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // Acts on the current cell, which a left click sets as well; without one the key goes on
        // to the table.
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            currentIndex().isValid()) {
            m_crosspoint(currentIndex().row(), currentIndex().column());
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    std::function<void(int, int)> m_crosspoint;
};

std::string rxText(const DeviceInfo& rx) {
    return boxLabel(rx) + " (MAC " + formatMac(macOf(rx)) + ")";
}

std::string failureText(const CheckedChange& change) {
    // Only a refusal is worded here; any other fate uses the change's own text.
    return change.fate == ChangeFate::Refused ? "refused by the box" : change.text();
}

}  // namespace

// One routing or undo on its way: its steps and how many are still out.
struct RoutingPage::Action {
    // Must not grow or be reordered once the tasks are out, because each callback finds its step
    // by index.
    std::vector<Step> steps;
    bool undoing = false;
    std::string target;  // what the Rx are routed to, as the operator reads it
    size_t outstanding = 0;
};

// The widgets are created without a parent and get this page as theirs through the layout below.
// The matrix's callback uses m_model, which is set by the time a click or key can call it.
RoutingPage::RoutingPage(ConsoleContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_model(new RoutingMatrixModel(this)),
      m_filter(new QLineEdit),
      m_view(new RoutingMatrixView([this](int row, int column) { routeAt(row, column); })),
      m_undoButton(new QPushButton("Undo")),
      m_countLabel(new QLabel),
      m_messageLabel(new QLabel) {
    m_filter->setObjectName("routingFilterEdit");
    m_filter->setPlaceholderText("Filter: name, MAC or group id");
    m_filter->setClearButtonEnabled(true);
    m_view->setObjectName("routingMatrix");
    m_undoButton->setObjectName("undoRouteButton");
    m_undoButton->setToolTip("Puts back the group ids the last routing changed (Ctrl+Z)");
    m_countLabel->setObjectName("routingCountLabel");
    m_messageLabel->setObjectName("routingMessageLabel");
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // This also gives the view the selection model for the new model, which selectedRows reads.
    m_view->setModel(m_model);
    // With whole rows and extended selection, Ctrl and Shift on the Rx headers build the set of
    // rows that one click then routes.
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    const QFontMetrics metrics = m_view->fontMetrics();
    QHeaderView* columns = m_view->horizontalHeader();
    // Fixed sizes: sizing 200 x 500 cells to their contents would read every one of them.
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Room for a text of that length in the view's font plus 12 pixels. The operator can still
    // drag a column wider, while the rows stay fixed.
    columns->setDefaultSectionSize(metrics.horizontalAdvance("Conference R") + 12);
    columns->setSectionsClickable(true);
    columns->setToolTip("Click a Tx to route the selected Rx rows to it");
    QHeaderView* rows = m_view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(metrics.height() + 8);
    rows->setToolTip("Click, Ctrl+click or Shift+click to select Rx, then click a Tx");

    auto* top = new QHBoxLayout;
    top->addWidget(m_filter, 1);
    top->addWidget(m_countLabel);
    top->addWidget(m_undoButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_messageLabel);

    // A changed filter resets the model, which clears the row selection too, so the next click
    // cannot route rows that the filter has just hidden.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setFilter(text);
        showCounts();
    });
    connect(columns, &QHeaderView::sectionClicked, this, &RoutingPage::routeSelectedTo);
    connect(m_undoButton, &QPushButton::clicked, this, &RoutingPage::undo);
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    // Ctrl+Z reaches undo only while the focus is on this page or one of its children.
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, this, &RoutingPage::undo);
    if (m_context.changes != nullptr) {
        // One changed box is updated in place, which keeps the rows and the selection. A finished
        // scan or update goes through refresh instead, whose reset clears the selection.
        connect(m_context.changes, &BoxChanges::boxChanged, this, [this](const Mac& mac) {
            m_model->updateBox(mac, m_context.registry.snapshot(BoxKind::Tx),
                               m_context.registry.snapshot(BoxKind::Rx));
        });
    }
    connect(&m_context.worker, &ConsoleWorker::scanFinished, this, &RoutingPage::refresh);
    connect(&m_context.worker, &ConsoleWorker::updateFinished, this, &RoutingPage::refresh);
    updateUndoButton();
}

RoutingPage::~RoutingPage() = default;

void RoutingPage::refresh() {
    m_model->setBoxes(m_context.registry.snapshot(BoxKind::Tx),
                      m_context.registry.snapshot(BoxKind::Rx));
    showCounts();
}

void RoutingPage::showCounts() {
    // Shown against held: a filter that fits 2 of 500 Rx and none of 200 Tx reads "Tx 200 of 200,
    // Rx 2 of 500".
    m_countLabel->setText(QString("Tx %1 of %2, Rx %3 of %4")
                              .arg(m_model->columnCount())
                              .arg(m_model->txTotal())
                              .arg(m_model->rowCount())
                              .arg(m_model->rxTotal()));
}

std::vector<int> RoutingPage::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model promises no order. Sorted, the steps and the failures named in the
    // report run down the matrix from the top.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void RoutingPage::routeAt(int row, int column) {
    const std::vector<int> selected = selectedRows();
    // With rows 2, 4 and 7 selected, a click in row 4 routes all three, while a click in row 5
    // routes row 5 alone and keeps the selection.
    if (std::find(selected.begin(), selected.end(), row) != selected.end()) {
        routeRows(selected, column);
    } else {
        routeRows({row}, column);
    }
}

void RoutingPage::routeSelectedTo(int column) {
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        m_messageLabel->setText("Select Rx rows first (click their headers), then click a Tx.");
        return;
    }
    routeRows(rows, column);
}

void RoutingPage::routeRows(const std::vector<int>& rows, int column) {
    if (column < 0 || column >= m_model->columnCount()) return;
    // tx and rx refer to records inside the model. The steps and the target text copy what they
    // need, so later changes to the model do not alter an action on its way.
    const DeviceInfo& tx = m_model->txAt(column);
    std::vector<Step> steps;
    for (int row : rows) {
        if (row < 0 || row >= m_model->rowCount()) continue;
        const DeviceInfo& rx = m_model->rxAt(row);
        // The route it has, or is being given, needs no command.
        const RoutingMatrixModel::Mark mark = m_model->mark(row, column);
        if (mark != RoutingMatrixModel::Mark::None) continue;
        // The order is Rx, new group, former group and an empty result. Routing an Rx from group 3
        // to a Tx on 7 gives 7 and 3, which undo swaps.
        steps.push_back({rx, tx.groupId, rx.groupId, {}});
    }
    const std::string target = boxLabel(tx) + " (group " + std::to_string(tx.groupId) + ")";
    if (steps.empty()) {
        const std::string who = rows.size() == 1
                                    ? boxLabel(m_model->rxAt(rows.front())) + " already shows "
                                    : "These Rx already show ";
        m_messageLabel->setText(QString::fromStdString(who + target + "; nothing was sent."));
        return;
    }
    start(std::move(steps), false, target);
}

void RoutingPage::undo() {
    // A routing still out has not recorded its steps yet, so undoing now would take back an older
    // one.
    if (m_running > 0 || m_undoSteps.empty()) return;
    std::vector<Step> steps;
    for (const Step& done : m_undoSteps.back()) {
        // The saved record was copied before the routing and still holds the old group id, so it
        // is brought up to the routed group first. After a routing from 3 to 7 it says 7, and the
        // new step sends 3 with 7 as its former group.
        DeviceInfo rx = done.rx;
        rx.groupId = static_cast<uint16_t>(done.group);
        steps.push_back({rx, done.formerGroup, done.group, {}});
    }
    // finish records no undo steps for an undo, so the next one goes a routing further back and
    // there is no redo.
    m_undoSteps.pop_back();
    start(std::move(steps), true, "");
}

void RoutingPage::start(std::vector<Step> steps, bool undoing, const std::string& target) {
    // Returns before m_running is raised, since without tasks no finish would lower it again.
    if (m_context.tasks == nullptr || m_context.client == nullptr) {
        m_messageLabel->setText("No box can be reached from this window: nothing was sent.");
        return;
    }
    auto action = std::make_shared<Action>();
    action->steps = std::move(steps);
    action->undoing = undoing;
    action->target = target;
    // Holds the full count before the first task is handed over, so that an early answer cannot
    // bring it to 0 and end the action too soon.
    action->outstanding = action->steps.size();
    ++m_running;
    updateUndoButton();
    m_messageLabel->setText(QString("%1: sending to %2 Rx...")
                                .arg(undoing ? "Undo" : "Routing")
                                .arg(action->steps.size()));
    DeviceClient* client = m_context.client;
    // Becomes null when the page is destroyed, and answers that come later are dropped. The
    // callbacks share ownership of the action, so its steps last until the final one is gone.
    QPointer<RoutingPage> page(this);
    for (size_t i = 0; i < action->steps.size(); ++i) {
        const Step& step = action->steps[i];
        // Marked before the task is handed over. finishStep clears it again through the same
        // record, whose MAC and address form the key.
        m_model->setPending(step.rx, step.group);
        m_context.log.info("route %s to group %d (was %d)\n", rxText(step.rx).c_str(), step.group,
                           step.formerGroup);
        // The address and group are copied out because the task captures neither the page nor the
        // action.
        const BoxAddress address{addressOf(step.rx)};
        const int group = step.group;
        m_context.tasks->run<CheckedChange>(
            formatMac(macOf(step.rx)),
            [client, address, group, stop = m_stop] {
                // A step not yet under way when the routing was stopped stays unsent.
                if (*stop) return CheckedChange{};
                return setGroupIdChecked(*client, address, group);
            },
            [page, action, i](CheckedChange result) {
                if (page) page->finishStep(action, i, result);
            });
    }
}

void RoutingPage::finishStep(const std::shared_ptr<Action>& action, size_t step,
                             CheckedChange result) {
    Step& done = action->steps[step];
    done.result = result;
    // Done for failures as well: the Rx record keeps its old group id then, so the cell loses its
    // pending mark and the old route stays shown.
    m_model->clearPending(done.rx);
    if (result.applied()) {
        announce(done);
    } else {
        m_context.log.warning("route of %s to group %d: %s\n", rxText(done.rx).c_str(), done.group,
                              failureText(result).c_str());
    }
    // Comes after the result is stored, so the call that reaches 0 finds the results of all steps
    // in place.
    if (--action->outstanding == 0) finish(*action);
}

void RoutingPage::announce(const Step& step) {
    const Mac mac = macOf(step.rx);
    // groupIdSet gets only a MAC and a group, which names the box clearly as long as no other box
    // has that MAC. Otherwise, or with no BoxChanges at hand, the registry record is changed
    // below.
    if (m_context.changes != nullptr && !m_context.registry.sharedMac(mac)) {
        m_context.changes->groupIdSet(mac, step.group);
        return;
    }
    // Of boxes sharing a MAC only the one at this address took the group.
    const Ipv4 address = addressOf(step.rx);
    m_context.registry.updateBox(mac, [&](DeviceInfo& info) {
        if (addressOf(info) == address) info.groupId = static_cast<uint16_t>(step.group);
    });
    if (m_context.changes != nullptr) {
        m_context.changes->announce(mac);
    } else {
        // Without BoxChanges the constructor connected no boxChanged signal, so the model has to
        // be brought up to date from here.
        m_model->updateBox(mac, m_context.registry.snapshot(BoxKind::Tx),
                           m_context.registry.snapshot(BoxKind::Rx));
    }
}

void RoutingPage::finish(const Action& action) {
    // Copies of the steps, as they may move on to the undo list and outlive the action.
    std::vector<Step> acknowledged;
    QStringList failures;
    size_t readBack = 0;
    for (const Step& step : action.steps) {
        if (step.result.applied()) {
            acknowledged.push_back(step);
            if (step.result.fate == ChangeFate::ReadBack) ++readBack;
        } else if (static_cast<size_t>(failures.size()) < kListedFailures) {
            failures << QString::fromStdString(rxText(step.rx) + ": " + failureText(step.result));
        }
    }
    // Of 10 steps with 2 applied, 8 failed: the loop has named the first 5, and the line added
    // here says "and 3 more".
    const size_t failed = action.steps.size() - acknowledged.size();
    if (failed > kListedFailures) {
        failures << QString("and %1 more Rx were not routed").arg(failed - kListedFailures);
    }
    QStringList lines;
    // A single Rx is named and several are counted; with none applied there is no such line. An
    // undo has no target text, so for a single Rx it gives the group that was put back.
    if (acknowledged.size() == 1 && !action.undoing) {
        lines << QString::fromStdString(boxLabel(acknowledged.front().rx) + " now shows " +
                                        action.target + ".");
    } else if (!acknowledged.empty() && !action.undoing) {
        lines << QString("%1 Rx now show %2.")
                     .arg(acknowledged.size())
                     .arg(QString::fromStdString(action.target));
    } else if (acknowledged.size() == 1) {
        lines << QString::fromStdString("Undone: " + boxLabel(acknowledged.front().rx) +
                                        " is back on group " +
                                        std::to_string(acknowledged.front().group) + ".");
    } else if (!acknowledged.empty()) {
        lines << QString("Undone: %1 Rx are back on their former groups.").arg(acknowledged.size());
    }
    if (readBack > 0) {
        lines << QString("Applied (acknowledgement lost; read back): %1 Rx.").arg(readBack);
    }
    if (m_reportAtOnce) {
        const auto unsent =
            std::count_if(action.steps.begin(), action.steps.end(),
                          [](const Step& step) { return step.result.fate == ChangeFate::NotSent; });
        if (unsent > 0) lines << QString("Not sent (the routing was stopped): %1 Rx.").arg(unsent);
    }
    if (!failures.isEmpty()) {
        lines << (action.undoing ? "Not put back, left as they are:"
                                 : "Not routed, left as they are:");
        lines << failures;
    }
    m_messageLabel->setText(lines.join("\n"));
    // Nobody is there to close a dialog, so the report goes to the log with its lines joined into
    // one.
    if (m_reportAtOnce && m_unattended) {
        m_context.log.warning("Routing: %s\n", lines.join("; ").toStdString().c_str());
    } else if (m_reportAtOnce) {
        // The window closes after it: the outcome is read first.
        showReport(this, lines.join("\n"));
    }
    // Only applied steps are recorded, so a later undo sends nothing to an Rx whose routing
    // failed. The report above reads this vector, so it is moved away last.
    if (!action.undoing && !acknowledged.empty()) {
        m_undoSteps.push_back(std::move(acknowledged));
        // The 51st routing pushes out the oldest.
        if (m_undoSteps.size() > kUndoDepth) m_undoSteps.erase(m_undoSteps.begin());
    }
    // Lowered only after the report, so undo stays off while it is shown, but ahead of
    // updateUndoButton, which reads it.
    --m_running;
    updateUndoButton();
    // Sent once for each action, so two routings out at the same time give two signals.
    emit routingFinished();
}

// With nothing running it returns at once and no routingFinished follows, so a caller must not
// wait for one in that case.
void RoutingPage::stopRouting(bool unattended) {
    if (m_running == 0) return;
    m_context.log.info("the routing stops after its commands in flight\n");
    // Both report flags are set ahead of *m_stop, so an action that ends because of the stop
    // already finds them. The stop flag is not set back here, and tasks started later go unsent
    // too.
    m_unattended = unattended;
    m_reportAtOnce = true;
    *m_stop = true;
}

void RoutingPage::updateUndoButton() {
    // The same two conditions that undo tests, so the button is enabled just when undo would act.
    m_undoButton->setEnabled(m_running == 0 && !m_undoSteps.empty());
}

}  // namespace orbel
