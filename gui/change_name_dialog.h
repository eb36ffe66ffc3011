#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;

namespace Ui {
class ChangeNameDialog;
}

namespace orbel {

class Logger;

// The Change Name dialog: edits one device name of at most 32 bytes of UTF-8, showing how many
// are used; an empty name, and one with a character the mode file cannot hold, is refused.
class ChangeNameDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on name, all of it selected (cut to 32 bytes if longer).
    ChangeNameDialog(const QString& name, Logger& log, QWidget* parent = nullptr);
    ~ChangeNameDialog() override;

    // The name it opened on; after OK, the accepted name.
    QString name() const { return m_name; }

    // Takes the typed name, or refuses an empty or unusable one and stays open.
    void accept() override;

private:
    void showNameSize(const QString& text);
    // Puts widget under the name edit, in its layout when the form has one.
    void placeBelowNameEdit(QWidget* widget);

    std::unique_ptr<::Ui::ChangeNameDialog> m_ui;
    Logger& m_log;
    QString m_name;
    QLabel* m_sizeLabel = nullptr;
};

}  // namespace orbel
