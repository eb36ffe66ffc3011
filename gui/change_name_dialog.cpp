/*
 * Lets the operator edit one device name and hands back only a text that passed the checks. The
 * constructor fills the edit and then adds a size label that follows the text; accept() stores the
 * text and closes, or warns and keeps the dialog open. Cancel goes to reject(), so m_name still
 * holds the name passed in.
 */
#include "gui/change_name_dialog.h"

#include <QBoxLayout>
#include <QLabel>

#include "gui/message_dialogs.h"
#include "gui/name_bytes.h"
#include "gui/name_edit.h"
#include "log/logger.h"
#include "ui_change_name_dialog.h"

namespace orbel {

ChangeNameDialog::ChangeNameDialog(const QString& name, Logger& log, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<::Ui::ChangeNameDialog>()), m_log(log), m_name(name) {
    m_ui->setupUi(this);
    // accept() is virtual, so this pointer to the base method still reaches the override below and
    // its checks.
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    prepareDeviceNameEdit(m_ui->nameEdit, m_name);

    // Between the edit and the buttons: a name is limited in bytes, not in characters, so the
    // operator sees how much room is left.
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName("nameSizeLabel");
    m_sizeLabel->setAlignment(Qt::AlignCenter);
    placeBelowNameEdit(m_sizeLabel);
    connect(m_ui->nameEdit, &QLineEdit::textChanged, this, &ChangeNameDialog::showNameSize);
    // The edit was filled before the signal was connected, so the first count has to be shown by
    // hand.
    showNameSize(m_ui->nameEdit->text());
}

void ChangeNameDialog::placeBelowNameEdit(QWidget* widget) {
    for (QBoxLayout* box : findChildren<QBoxLayout*>()) {
        const int at = box->indexOf(m_ui->nameEdit);
        if (at >= 0) {
            box->insertWidget(at + 1, widget);
            return;
        }
    }
    // No layout holds the edit, so the widget is placed by coordinates: with the edit's bottom at
    // 50 and the OK button at 90, it starts at 54 and is 32 high.
    const QRect edit = m_ui->nameEdit->geometry();
    widget->setGeometry(edit.left(), edit.bottom() + 4, edit.width(),
                        m_ui->okButton->y() - edit.bottom() - 8);
}

void ChangeNameDialog::showNameSize(const QString& text) {
    m_sizeLabel->setText(QString("%1 of %2 bytes").arg(utf8Size(text)).arg(kMaxDeviceNameBytes));
}

ChangeNameDialog::~ChangeNameDialog() = default;

void ChangeNameDialog::accept() {
    const QString text = m_ui->nameEdit->text();
    if (text.isEmpty()) {
        m_log.debug("name is null!!!!!\n");
        showWarning(this, "name is null!!!!!");
        return;
    }
    if (const QString unusable = unsendableNameMessage(text); !unusable.isEmpty()) {
        showWarning(this, unusable);
        return;
    }
    m_name = text;
    m_log.debug("---name is %s !!!!!---\n", m_name.toUtf8().constData());
    QDialog::accept();
}

}  // namespace orbel
