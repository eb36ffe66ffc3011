#include "gui/change_name_dialog.h"

#include "gui/message_dialogs.h"
#include "gui/name_edit.h"
#include "log/logger.h"
#include "ui_change_name_dialog.h"

namespace orbel {

ChangeNameDialog::ChangeNameDialog(const QString& name, Logger& log, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<::Ui::ChangeNameDialog>()), m_log(log), m_name(name) {
    m_ui->setupUi(this);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    prepareNameEdit(m_ui->nameEdit, m_name, kMaxDeviceNameChars);
}

ChangeNameDialog::~ChangeNameDialog() = default;

void ChangeNameDialog::accept() {
    const QString text = m_ui->nameEdit->text();
    if (text.isEmpty()) {
        m_log.debug("name is null!!!!!\n");
        showWarning(this, "name is null!!!!!");
        return;
    }
    m_name = text;
    m_log.debug("---name is %s !!!!!---\n", m_name.toUtf8().constData());
    QDialog::accept();
}

}  // namespace orbel
