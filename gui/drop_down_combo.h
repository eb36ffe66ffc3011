#pragma once

#include <QComboBox>

namespace orbel {

// A drop-down list that reports each closing of its list, after the choice (if any) is made:
// the pages act when the operator has chosen, not at each move through the list.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    // An empty drop-down list.
    explicit DropDownComboBox(QWidget* parent = nullptr);

    // Closes the list and then reports it with listClosed.
    void hidePopup() override;

signals:
    // The list has closed, with or without a choice.
    void listClosed();
};

}  // namespace orbel
