/*
 * Adds backup and restore buttons to a page and runs the work behind them as background tasks
 * under one key. A save reads the boxes of the last scan into a file. A restore goes through
 * stages: the file is loaded and checked, a plan is made against the boxes, the user confirms it,
 * and only then are changes sent and the results passed to the registry and the rest of the
 * window. The buttons stay disabled from the first task to the end of the last stage. Task results
 * come back through a guarded pointer, because the page can be gone by then.
 */
#include "gui/backup_actions.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "backup/backup_file.h"
#include "backup/restore_check.h"
#include "backup/restore_text.h"
#include "gui/box_changes.h"
#include "gui/box_tasks.h"
#include "gui/console_context.h"
#include "gui/console_worker.h"
#include "gui/message_dialogs.h"
#include "log/logger.h"
#include "net/registry.h"

namespace orbel {

namespace {

// One key for every backup task: a save and a restore never overtake each other.
const char* const kTaskKey = "backup";
const char* const kFileFilter = "Backup files (*.json);;All files (*)";

// The layout that holds widget, searched from layout down.
QBoxLayout* rowOf(QLayout* layout, QWidget* widget) {
    // An item that is a widget or a spacer has no layout, so the recursion below passes null here
    // and moves on.
    if (layout == nullptr) return nullptr;
    // indexOf looks only at the layout's direct items, hence the search through nested layouts.
    // The box that directly holds the widget is needed, since the caller inserts at an index in
    // it.
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(widget) >= 0) {
        return box;
    }
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout* found = rowOf(layout->itemAt(i)->layout(), widget)) return found;
    }
    return nullptr;
}

}  // namespace

// The page is the QObject parent, so this object and both buttons are destroyed with it.
BackupActions::BackupActions(ConsoleContext& context, QPushButton* anchor, QWidget* page)
    : QObject(page),
      m_context(context),
      m_page(page),
      m_backupButton(new QPushButton("Backup...", page)),
      m_restoreButton(new QPushButton("Restore...", page)) {
    m_backupButton->setObjectName("backupButton");
    m_restoreButton->setObjectName("restoreButton");
    // Both go in directly after the anchor, so the last one inserted ends up nearest to it. With
    // the anchor at index 2, Restore goes to 3, then Backup takes 3 and pushes Restore to 4: the
    // row reads anchor, Backup, Restore.
    for (QPushButton* button : {m_restoreButton, m_backupButton}) {
        // In a dialog, an auto-default button could be pressed by the Enter key while the user is
        // in another field.
        button->setAutoDefault(false);
        if (QBoxLayout* row = rowOf(page->layout(), anchor)) {
            row->insertWidget(row->indexOf(anchor) + 1, button);
        }
    }
    setBusy(false);
    connect(m_backupButton, &QPushButton::clicked, this, &BackupActions::askSave);
    connect(m_restoreButton, &QPushButton::clicked, this, &BackupActions::askRestore);
}

void BackupActions::setBusy(bool busy) {
    // Saving and restoring dereference both pointers without checking them, so the buttons stay
    // disabled, busy or not, while either is null.
    const bool can = m_context.client != nullptr && m_context.tasks != nullptr;
    m_backupButton->setEnabled(can && !busy);
    m_restoreButton->setEnabled(can && !busy);
}

void BackupActions::askSave() {
    const QString path = QFileDialog::getSaveFileName(m_page, "Backup", QString(), kFileFilter);
    // An empty path means the file dialog was cancelled; nothing starts and finished() is not
    // emitted.
    if (!path.isEmpty()) save(path);
}

void BackupActions::askRestore() {
    const QString path = QFileDialog::getOpenFileName(m_page, "Restore", QString(), kFileFilter);
    if (!path.isEmpty()) restore(path);
}

void BackupActions::save(const QString& path) {
    // A copy of the scan's result, which the task captures by value, so the task works on this
    // list whatever happens to the registry meanwhile.
    const std::vector<FoundBox> found = foundBoxes(m_context.registry);
    if (found.empty()) {
        tell("Backup", "No box to save: \"Start Scan\" first finds the boxes.");
        return;
    }
    setBusy(true);
    DeviceClient& client = *m_context.client;
    const std::atomic<bool>& stop = m_context.tasks->stopFlag();
    m_context.tasks->run<SaveReport>(
        kTaskKey,
        [&client, &stop, found, file = path.toStdString()] {
            return saveBoxes(client, found, file, &stop);
        },
        [this, alive = QPointer(this), path, count = found.size()](SaveReport report) {
            // The page may have closed while the boxes were read.
            if (!alive) return;
            setBusy(false);
            QString text =
                QString("%1 of %2 boxes saved to %3.").arg(report.saved).arg(count).arg(path);
            for (const std::string& problem : report.problems) {
                text += "\n" + QString::fromStdString(problem);
            }
            tell("Backup", text);
        });
}

void BackupActions::restore(const QString& path) {
    // Shared because the planning task still reads it after this function has returned.
    auto backup = std::make_shared<Backup>();
    if (const BackupFileResult loaded = loadBackup(path.toStdString(), *backup); !loaded) {
        tell("Restore", QString::fromStdString(loaded.error) + "\nNothing was sent.");
        return;
    }
    // Every value is checked, and every address against the boxes of the last scan, before a
    // box is even read: a refused file leaves every box as it is.
    const std::vector<FoundBox> found = foundBoxes(m_context.registry);
    if (const std::vector<std::string> refusals = restoreRefusals(*backup, found);
        !refusals.empty()) {
        QString text;
        for (const std::string& line : refusals) text += QString::fromStdString(line) + "\n";
        tell("Restore", text + "The file is refused. Nothing was sent.");
        return;
    }
    // The buttons stay disabled through planning, the confirmation dialog and the sending. Each
    // way out of those stages has to enable them again.
    setBusy(true);
    DeviceClient& client = *m_context.client;
    const std::atomic<bool>& stop = m_context.tasks->stopFlag();
    m_context.tasks->run<std::vector<BoxPlan>>(
        kTaskKey,
        [&client, &stop, backup, found] {
            return planRestore(client, *backup, found, true, &stop);
        },
        [this, alive = QPointer(this)](std::vector<BoxPlan> plans) {
            // The plan only describes changes; sending them waits for the user's answer in the
            // dialog.
            if (alive) confirm(std::move(plans));
        });
}

void BackupActions::confirm(std::vector<BoxPlan> plans) {
    bool anyChange = false;
    // One box with a change is enough to ask. If no plan has any, the dialog is skipped and the
    // plan text is shown as a report.
    for (const BoxPlan& plan : plans) anyChange = anyChange || !plan.changes.empty();
    if (!anyChange) {
        setBusy(false);
        tell("Restore", QString::fromStdString(planText(plans)) + "Nothing to send.");
        return;
    }
    auto* dialog = new QDialog(m_page);
    dialog->setObjectName("restorePlanDialog");
    dialog->setWindowTitle("Restore");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(QString::fromStdString(planText(plans)), dialog);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    buttons->addButton("Apply", QDialogButtonBox::AcceptRole)->setObjectName("applyButton");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // open() below returns at once, so the answer arrives here. Closing the dialog by its window
    // button counts as a rejection, like Cancel. The plans are moved into the handler, so the text
    // above must be built from them first.
    connect(dialog, &QDialog::finished, this, [this, plans = std::move(plans)](int result) {
        if (result == QDialog::Accepted) {
            apply(plans);
        } else {
            setBusy(false);
            // A cancelled plan shows no report, so the end of the operation is signalled here
            // instead of in tell().
            emit finished();
        }
    });
    dialog->resize(560, 420);
    dialog->open();
}

void BackupActions::apply(std::vector<BoxPlan> plans) {
    // Shared and constant: the task reads the plans while sending, and the result handler needs
    // them again to word the report.
    auto shared = std::make_shared<const std::vector<BoxPlan>>(std::move(plans));
    DeviceClient& client = *m_context.client;
    DeviceRegistry& registry = m_context.registry;
    // Its own stop: a close stops the restore before the window's other box operations, and
    // does so whenever one runs.
    m_stopRestore = std::make_shared<std::atomic<bool>>(false);
    m_restoring = true;
    m_reportAtOnce = false;
    ApplyOptions options;
    // ApplyOptions takes a plain pointer, which does not keep the flag alive; the shared pointer
    // captured by the task does. The same flag also cancels the waits, so a stop need not sit one
    // out.
    options.stop = m_stopRestore.get();
    options.wait.cancel = options.stop;
    options.wait.find = m_context.worker.boxFinder();
    m_context.tasks->run<std::vector<BoxReport>>(
        kTaskKey,
        // The task holds the stop as long as it reads it.
        [&client, &registry, shared, options, stop = m_stopRestore] {
            return applyPlans(client, *shared, options, &registry);
        },
        [this, alive = QPointer(this), shared](std::vector<BoxReport> reports) {
            if (!alive) return;
            setBusy(false);
            // Passes on the values that were really set, as the reports give them, rather than
            // those planned; a field left empty was not set and leaves its record alone.
            for (const BoxReport& report : reports) {
                if (m_context.changes == nullptr) break;
                if (report.nameSet) m_context.changes->nameSet(report.box.mac, *report.nameSet);
                if (report.groupIdSet) {
                    m_context.changes->groupIdSet(report.box.mac, *report.groupIdSet);
                }
                if (report.deviceIdSet) {
                    // The device id has no call of its own among the changes, so it is written to
                    // the registry here, before the announcement that makes it known.
                    m_context.registry.updateBox(report.box.mac, [&report](DeviceInfo& info) {
                        info.deviceId = static_cast<uint16_t>(*report.deviceIdSet);
                    });
                }
                // The device id, or the address the box came back at, is in its records now.
                m_context.changes->announce(report.box.mac);
            }
            // From here on stopRestore() does nothing, as there is no longer a task to stop.
            m_restoring = false;
            const QString text = QString::fromStdString(reportText(reports, *shared));
            // Each of the three branches emits finished() once: the first two do so here, the last
            // inside tell(). Unattended, the report goes to the log, since nobody is there to read
            // a dialog.
            if (m_unattended) {
                m_context.log.warning("Restore: %s\n", text.toStdString().c_str());
                emit finished();
            } else if (m_reportAtOnce) {
                // The window closes after it: the report is read first.
                showReport(m_page, text);
                emit finished();
            } else {
                tell("Restore", text);
            }
        });
}

// A restore still running sees the flag and stops; its result handler then finds the guarded
// pointer null and touches nothing. The task shares ownership of the flag, so it can go on reading
// it after this object is gone.
BackupActions::~BackupActions() { *m_stopRestore = true; }

void BackupActions::stopRestore(bool unattended) {
    // Set only while changes are being sent. Planning and the confirmation dialog are not affected
    // by this call.
    if (!m_restoring) return;
    m_context.log.info("the restore stops after its commands in flight\n");
    // Both choices are made before the flag is raised, and the result handler reads them when it
    // picks how to report. This call does not wait for the task; finished() tells when it has
    // ended.
    m_unattended = unattended;
    m_reportAtOnce = true;
    *m_stopRestore = true;
}

// Shows a report without blocking. The dialog deletes itself when closed.
void BackupActions::tell(const QString& title, const QString& text) {
    auto* dialog = new QDialog(m_page);
    dialog->setObjectName("backupReportDialog");
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* shown = new QPlainTextEdit(text, dialog);
    shown->setObjectName("reportText");
    shown->setReadOnly(true);
    layout->addWidget(shown);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    dialog->resize(560, 320);
    dialog->open();
    // Emitted while the dialog is still open, so finished() means that the work has ended, not
    // that the report has been read.
    emit finished();
}

}  // namespace orbel
