#pragma once

#include <QComboBox>

// A drop-down list that reports each closing of its list, after the choice (if any) is made.
class CloseUpComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CloseUpComboBox(QWidget* parent = nullptr);

    void hidePopup() override;

signals:
    void closedUp();
};
