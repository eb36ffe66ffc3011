#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

#include "backup/restore_plan.h"

class QPushButton;
class QWidget;

namespace orbel {

struct ConsoleContext;

// "Backup..." and "Restore..." of the Device Scan Page: the settings of the boxes the last scan
// found saved to a file, and a file's settings compared with the boxes and, once the operator
// confirms the changes shown, sent back. All talking to boxes runs as the window's box tasks;
// the window only shows what they report.
class BackupActions : public QObject {
    Q_OBJECT
public:
    // Adds the two buttons after anchor, in the row that holds it; without a device client or
    // box tasks in context they stay disabled.
    BackupActions(ConsoleContext& context, QPushButton* anchor, QWidget* page);
    // A restore still running sends no further command.
    ~BackupActions() override;

    // Reads every box of the last scan and writes them to path; the outcome is then shown.
    void save(const QString& path);
    // Loads path (a bad file is reported, nothing is sent), reads the boxes it names and shows
    // what would change; the changes are sent once the operator confirms.
    void restore(const QString& path);

    // True from "Apply" of a restore until its report is shown.
    bool restoring() const { return m_restoring; }
    // Lets the running restore end after its commands in flight and send no further one; its
    // report (what was applied, what was not sent) is then shown at once, or logged when
    // unattended.
    void stopRestore(bool unattended);

signals:
    // A save, or a restore up to its report, ended (also when it was refused or cancelled).
    void finished();

private:
    void askSave();
    void askRestore();
    void confirm(std::vector<BoxPlan> plans);
    void apply(std::vector<BoxPlan> plans);
    // Shows text in a dialog that does not hold up the window.
    void tell(const QString& title, const QString& text);
    void setBusy(bool busy);

    ConsoleContext& m_context;
    QWidget* m_page;
    QPushButton* m_backupButton;
    QPushButton* m_restoreButton;
    bool m_restoring = false;
    // The running restore's stop, shared with its task.
    std::shared_ptr<std::atomic<bool>> m_stopRestore = std::make_shared<std::atomic<bool>>(false);
    bool m_reportAtOnce = false;
    bool m_unattended = false;
};

}  // namespace orbel
