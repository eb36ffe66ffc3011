#pragma once

#include <QComboBox>

namespace orbel {

// A drop-down list that reports each closing of its list once, after the choice (if any) is
// made: the pages act when the operator has chosen, not at each move through the list.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    // An empty drop-down list.
    explicit DropDownComboBox(QWidget* parent = nullptr);

    // Opens the list; its closing will be reported with listClosed.
    void showPopup() override;
    // Closes the list and then reports it with listClosed.
    void hidePopup() override;

signals:
    // The list has closed, with or without a choice: by a pick, Escape, a click elsewhere or
    // the window losing the focus.
    void listClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportClosed();

    bool m_listOpen = false;
    QWidget* m_watchedPopup = nullptr;
};

}  // namespace orbel
