#pragma once

#include <QString>
#include <QStringList>

#include "gui/drop_down_combo.h"

class QIntValidator;

namespace orbel {

// The in-place number editor of a device list: a drop-down of suggested numbers whose field
// also takes a typed number. Typed digits go into the field and highlight the same number in
// the list; Enter takes the field, a click takes the entry clicked. Closing the list any
// other way chooses nothing.
class NumberDropDown : public DropDownComboBox {
    Q_OBJECT
public:
    // The most rows the open list shows at once; it scrolls beyond that.
    static constexpr int kVisibleRows = 15;

    // A hidden editor with no choices.
    explicit NumberDropDown(QWidget* parent = nullptr);

    // Offers choices, shows value in the field (highlighted in the list when offered) and opens
    // the list; numbers from 0 to maximum can be typed.
    void open(const QStringList& choices, const QString& value, int maximum);

signals:
    // The operator picked or typed number (in decimal, without leading zeros); listClosed
    // follows.
    void numberChosen(const QString& number);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key pressed in the open list; true when it was used here.
    bool listKey(QKeyEvent* key);
    void typeText(const QString& text);
    void choose(const QString& text);
    void showHighlighted();

    QIntValidator* m_validator;
    QString m_typed;          // digits typed since the list opened
    bool m_choosing = false;  // the list is open and nothing has been chosen yet
    bool m_highlightingTyped = false;
};

}  // namespace orbel
