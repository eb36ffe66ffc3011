#include "gui/drop_down_combo.h"

#include <QAbstractItemView>
#include <QEvent>

namespace orbel {

DropDownComboBox::DropDownComboBox(QWidget* parent) : QComboBox(parent) {}

void DropDownComboBox::showPopup() {
    QComboBox::showPopup();
    // The popup can also be closed behind the combo's back (the window losing the focus), so
    // its hiding is watched too.
    QWidget* popup = view()->window();
    if (popup != m_watchedPopup) {
        popup->installEventFilter(this);
        m_watchedPopup = popup;
    }
    m_listOpen = view()->isVisible();
}

void DropDownComboBox::hidePopup() {
    QComboBox::hidePopup();
    reportClosed();
}

bool DropDownComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedPopup && event->type() == QEvent::Hide) reportClosed();
    return QComboBox::eventFilter(watched, event);
}

void DropDownComboBox::reportClosed() {
    if (!m_listOpen) return;
    m_listOpen = false;
    // Queued: a choice made with the mouse or Enter is applied only after the list has been
    // hidden.
    QMetaObject::invokeMethod(this, &DropDownComboBox::listClosed, Qt::QueuedConnection);
}

}  // namespace orbel
