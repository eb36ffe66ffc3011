#include "gui/save_mode_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <vector>

#include "net/diag.h"
#include "modes/mode_store.h"
#include "gui/enlarged_font.h"
#include "gui/message_dialogs.h"
#include "ui_dialog_154.h"

ZR_MODE_SAVE_NAME::ZR_MODE_SAVE_NAME(std::string modeFilePath, QWidget* parent)
    : ModalDialog(parent),
      m_ui(std::make_unique<Ui::Dialog154>()),
      m_modeFilePath(std::move(modeFilePath)) {
    m_ui->setupUi(this);
    connect(m_ui->buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

ZR_MODE_SAVE_NAME::~ZR_MODE_SAVE_NAME() = default;

void ZR_MODE_SAVE_NAME::OnInitDialog() {
    m_nameFont = enlargedFont(m_ui->editName->font(), ENLARGED_FONT_HEIGHT);
    m_ui->editName->setFont(m_nameFont);
    m_ui->editName->setMaxLength(MODE_NAME_MAX_CHARS);
    m_ui->editName->setText(m_saveName);
    m_ui->editName->setFocus();
    m_ui->editName->selectAll();
}

void ZR_MODE_SAVE_NAME::refuseEmptyName() {
    IptvLog("name is null!!!!!\n");
    OK warning(this);
    warning.setTitle("warning");
    warning.setMessage("name is null!!!!!");
    warning.exec();
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), "name is null!!!!!",
                    QMessageBox::Ok, this);
    box.exec();
}

bool ZR_MODE_SAVE_NAME::confirmReplace(const QString& name) {
    OKCANCLE question(this);
    question.setTitle("warning");
    question.setMessage("are you sure change " + name);
    if (question.exec() == IDOK) {
        IptvLog("okCancleMessage ok\n");
        return true;
    }
    IptvLog("okCancleMessage cancle\n");
    return false;
}

void ZR_MODE_SAVE_NAME::accept() {
    const QString text = m_ui->editName->text();
    if (text.isEmpty()) {
        refuseEmptyName();
        return;
    }
    std::vector<std::string> names;
    ZR_Xml_Parse(m_modeFilePath).getXmlModeNameList(names);
    IptvLog("initCmbModeList modeSize:%d \n", static_cast<int>(names.size()));

    bool stored = false;
    for (const std::string& name : names) {
        if (QString::fromStdString(name) == text) {
            stored = true;
            break;
        }
    }
    // The stored mode is replaced by the page's save itself, so that a failed save keeps it.
    const bool accepted = !stored || confirmReplace(text);
    if (accepted) {
        m_replacesStored = stored;
        m_saveName = text;
        ModalDialog::accept();
    }
    IptvLog("ZR_MODE_SAVE_NAME end\n");
}
