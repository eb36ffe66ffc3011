#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class ChangeNameDialog;
}

namespace orbel {

class Logger;

// The longest device name the operator can type, in characters.
constexpr int kMaxDeviceNameChars = 32;

// The Change Name dialog: edits one device name; an empty name is refused.
class ChangeNameDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on name, all of it selected.
    ChangeNameDialog(const QString& name, Logger& log, QWidget* parent = nullptr);
    ~ChangeNameDialog() override;

    // The name it opened on; after OK, the accepted name.
    QString name() const { return m_name; }

    // Takes the typed name, or refuses an empty one and stays open.
    void accept() override;

private:
    std::unique_ptr<::Ui::ChangeNameDialog> m_ui;
    Logger& m_log;
    QString m_name;
};

}  // namespace orbel
