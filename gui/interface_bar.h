#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace orbel {

class InterfaceSelection;

// The line under the pages: the status line naming the interface in use (or what is wrong)
// and the "Network interface" choice, "Automatic" or one of the usable interfaces.
class InterfaceBar : public QWidget {
    Q_OBJECT
public:
    explicit InterfaceBar(InterfaceSelection& selection, QWidget* parent = nullptr);

    // Lists the interfaces that can be chosen now and shows what the choice gives.
    void refresh();

private:
    void fillChoices();
    void showStatus(const QString& text, bool usable);

    InterfaceSelection& m_selection;
    QLabel* m_status;
    QComboBox* m_choices;
};

}  // namespace orbel
