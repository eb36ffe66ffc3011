#pragma once

#include <QFont>
#include <QString>
#include <memory>
#include <string>

#include "gui/modal_dialog.h"

namespace Ui {
class Dialog154;
}

// The longest mode name the operator can type, in characters.
constexpr int MODE_NAME_MAX_CHARS = 32;

// The Save Mode dialog (template 154): names a mode before the Pre edit mode page stores it.
// An empty name is refused; a name already stored in the mode file is taken only after the
// operator confirms replacing that mode. It changes nothing in the mode file: the page then
// stores the mode, replacing the stored one in the same save when replacesStored() is true.
class ZR_MODE_SAVE_NAME : public ModalDialog {
    Q_OBJECT
public:
    explicit ZR_MODE_SAVE_NAME(std::string modeFilePath, QWidget* parent = nullptr);
    ~ZR_MODE_SAVE_NAME() override;

    // The name shown, all selected, when the dialog opens.
    void setSaveName(const QString& name) { m_saveName = name; }
    // After OK: the accepted name, exactly as typed.
    QString getSaveName() const { return m_saveName; }
    // After OK: true when the name is stored and the operator agreed to replace that mode.
    bool replacesStored() const { return m_replacesStored; }

    void accept() override;

protected:
    void OnInitDialog() override;

private:
    // The operator's answer about a name that is already stored: true to replace that mode.
    bool confirmReplace(const QString& name);
    void refuseEmptyName();

    QFont m_nameFont;
    QString m_saveName;
    std::unique_ptr<Ui::Dialog154> m_ui;
    std::string m_modeFilePath;
    bool m_replacesStored = false;
};
