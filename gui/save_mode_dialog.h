#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>

namespace Ui {
class SaveModeDialog;
}

namespace orbel {

class Logger;

// The longest mode name the operator can type, in characters.
constexpr int kMaxModeNameChars = 32;

// The Save Mode dialog: names a mode before the Pre edit mode page stores it. An empty name,
// and one with a character the mode file cannot hold, is refused; a name already stored in the
// mode file is taken only after the operator confirms replacing that mode. It changes nothing
// in the mode file: the page then stores the mode, replacing the stored one in the same save
// when replacesStored() is true.
class SaveModeDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on name, all of it selected; stored names are looked up in the mode file given.
    SaveModeDialog(std::string modeFilePath, const QString& name, Logger& log,
                   QWidget* parent = nullptr);
    ~SaveModeDialog() override;

    // After OK: the accepted name, exactly as typed.
    QString name() const { return m_name; }
    // After OK: true when the name is stored and the operator agreed to replace that mode.
    bool replacesStored() const { return m_replacesStored; }

    // Takes the typed name, or stays open when it is empty or unusable or a replace is declined.
    void accept() override;

private:
    // The operator's answer about a name that is already stored: true to replace that mode.
    bool confirmReplace(const QString& name);
    void refuseEmptyName();

    std::unique_ptr<::Ui::SaveModeDialog> m_ui;
    std::string m_modeFilePath;
    Logger& m_log;
    QString m_name;
    bool m_replacesStored = false;
};

}  // namespace orbel
