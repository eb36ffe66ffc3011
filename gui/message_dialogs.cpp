#include "gui/message_dialogs.h"

#include "gui/enlarged_font.h"
#include "ui_dialog_155.h"
#include "ui_dialog_156.h"

namespace {

QLabel* setupOk(MessageDialog* dialog) {
    Ui::Dialog156 ui;
    ui.setupUi(dialog);
    QObject::connect(ui.buttonOk, &QPushButton::clicked, dialog, &QDialog::accept);
    return ui.labelMessage;
}

QLabel* setupOkCancel(MessageDialog* dialog) {
    Ui::Dialog155 ui;
    ui.setupUi(dialog);
    QObject::connect(ui.buttonOk, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(ui.buttonCancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ui.labelMessage;
}

}  // namespace

MessageDialog::MessageDialog(QWidget* parent, QLabel* (*setup)(MessageDialog*))
    : ModalDialog(parent), m_text(setup(this)) {}

void MessageDialog::OnInitDialog() {
    setWindowTitle(m_title);
    m_text->setText(m_message);
    m_font = enlargedFont(m_text->font(), ENLARGED_FONT_HEIGHT);
    m_text->setFont(m_font);
}

OK::OK(QWidget* parent) : MessageDialog(parent, setupOk) {}

OKCANCLE::OKCANCLE(QWidget* parent) : MessageDialog(parent, setupOkCancel) {}
