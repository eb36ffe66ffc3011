/*
 * Checks a typed mode name in stages and keeps the dialog open until one passes: an empty name
 * first, then unusable characters, then a clash with a stored name. The stored names are read from
 * the mode file again at each OK. The outcome is left in two members for the caller to read after
 * acceptance; until then m_name holds the name the dialog was opened with.
 */
#include "gui/save_mode_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <vector>

#include "gui/message_dialogs.h"
#include "gui/name_bytes.h"
#include "gui/name_edit.h"
#include "log/logger.h"
#include "modes/mode_store.h"
#include "ui_save_mode_dialog.h"

namespace orbel {

SaveModeDialog::SaveModeDialog(std::string modeFilePath, const QString& name, Logger& log,
                               QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<::Ui::SaveModeDialog>()),
      m_modeFilePath(std::move(modeFilePath)),
      m_log(log),
      m_name(name) {
    m_ui->setupUi(this);
    // QDialog::accept is virtual, so this connection runs the override below with its checks.
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    prepareNameEdit(m_ui->nameEdit, m_name, kMaxModeNameChars);
}

SaveModeDialog::~SaveModeDialog() = default;

void SaveModeDialog::refuseEmptyName() {
    m_log.debug("name is null!!!!!\n");
    showWarning(this, "name is null!!!!!");
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), "name is null!!!!!",
                    QMessageBox::Ok, this);
    box.exec();
}

bool SaveModeDialog::confirmReplace(const QString& name) {
    if (askQuestion(this, "are you sure change " + name)) {
        m_log.debug("okCancleMessage ok\n");
        return true;
    }
    m_log.debug("okCancleMessage cancle\n");
    return false;
}

void SaveModeDialog::accept() {
    const QString text = m_ui->nameEdit->text();
    if (text.isEmpty()) {
        refuseEmptyName();
        return;
    }
    if (const QString unusable = unusableNameMessage(text); !unusable.isEmpty()) {
        showWarning(this, unusable);
        return;
    }
    std::vector<std::string> names;
    ModeStore(m_modeFilePath, m_log).modeNames(names);
    m_log.debug("initCmbModeList modeSize:%d \n", static_cast<int>(names.size()));

    bool stored = false;
    for (const std::string& name : names) {
        // The comparison is exact and case counts: with "News" stored, "news" passes as a new name
        // without a question.
        if (QString::fromStdString(name) == text) {
            stored = true;
            break;
        }
    }
    // The stored mode is replaced by the page's save itself, so that a failed save keeps it.
    if (!stored || confirmReplace(text)) {
        m_replacesStored = stored;
        m_name = text;
        // The base version closes the dialog; an unqualified accept() would call this override
        // again without end.
        QDialog::accept();
    }
    m_log.debug("ZR_MODE_SAVE_NAME end\n");
}

}  // namespace orbel
