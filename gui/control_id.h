#pragma once

#include <QVariant>
#include <QWidget>

// The child control that carries a dialog control id (the templates give each control a
// "controlId" property); null when there is none.
template <typename T = QWidget>
T* controlById(const QWidget* parent, int id) {
    for (T* child : parent->findChildren<T*>()) {
        if (child->property("controlId").toInt() == id) return child;
    }
    return nullptr;
}
