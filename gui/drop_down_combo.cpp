#include "gui/drop_down_combo.h"

#include <QAbstractItemView>

namespace orbel {

DropDownComboBox::DropDownComboBox(QWidget* parent) : QComboBox(parent) {}

void DropDownComboBox::hidePopup() {
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    // Queued: a choice made with the mouse is applied only after the list has been hidden.
    if (wasOpen) {
        QMetaObject::invokeMethod(this, &DropDownComboBox::listClosed, Qt::QueuedConnection);
    }
}

}  // namespace orbel
