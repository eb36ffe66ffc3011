#include "gui/change_name_dialog.h"

#include "net/diag.h"
#include "gui/enlarged_font.h"
#include "gui/message_dialogs.h"
#include "ui_dialog_152.h"

IPTV_CHANGE_NAME::IPTV_CHANGE_NAME(QWidget* parent)
    : ModalDialog(parent), m_ui(std::make_unique<Ui::Dialog152>()) {
    m_ui->setupUi(this);
    connect(m_ui->buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

IPTV_CHANGE_NAME::~IPTV_CHANGE_NAME() = default;

void IPTV_CHANGE_NAME::OnInitDialog() {
    m_font = enlargedFont(m_ui->editName->font(), ENLARGED_FONT_HEIGHT);
    m_ui->editName->setFont(m_font);
    m_ui->editName->setMaxLength(IPTV_NAME_MAX_CHARS);
    m_ui->editName->setText(m_name);
    m_ui->editName->setFocus();
    m_ui->editName->selectAll();
}

void IPTV_CHANGE_NAME::accept() {
    const QString text = m_ui->editName->text();
    if (text.isEmpty()) {
        IptvLog("name is null!!!!!\n");
        OK warning(this);
        warning.setTitle("warning");
        warning.setMessage("name is null!!!!!");
        warning.exec();
        return;
    }
    m_name = text;
    IptvLog("---name is %s !!!!!---\n", m_name.toUtf8().constData());
    ModalDialog::accept();
}
