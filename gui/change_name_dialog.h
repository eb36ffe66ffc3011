#pragma once

#include <QFont>
#include <QString>
#include <memory>

#include "gui/modal_dialog.h"

namespace Ui {
class Dialog152;
}

// The longest device name the console lets the operator type, in characters.
constexpr int IPTV_NAME_MAX_CHARS = 32;

// The Change Name dialog (template 152): edits one device name; an empty name is refused.
class IPTV_CHANGE_NAME : public ModalDialog {
    Q_OBJECT
public:
    explicit IPTV_CHANGE_NAME(QWidget* parent = nullptr);
    ~IPTV_CHANGE_NAME() override;

    // The name shown when the dialog opens; after OK, the accepted name.
    void setName(const QString& name) { m_name = name; }
    QString name() const { return m_name; }

    void accept() override;

protected:
    void OnInitDialog() override;

private:
    std::unique_ptr<Ui::Dialog152> m_ui;
    QString m_name;
    QFont m_font;
};
