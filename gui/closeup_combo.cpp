#include "gui/closeup_combo.h"

#include <QAbstractItemView>

CloseUpComboBox::CloseUpComboBox(QWidget* parent) : QComboBox(parent) {}

void CloseUpComboBox::hidePopup() {
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    // Queued: a choice made with the mouse is applied only after the list has been hidden.
    if (wasOpen) QMetaObject::invokeMethod(this, &CloseUpComboBox::closedUp, Qt::QueuedConnection);
}
