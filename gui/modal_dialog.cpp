/*
 * Ends a dialog with its own result codes and runs OnInitDialog before the first show event
 * reaches QDialog, once per object.
 */
#include "gui/modal_dialog.h"

#include <QApplication>

ModalDialog::ModalDialog(QWidget* parent)
    : QDialog(parent != nullptr ? parent : QApplication::activeWindow()) {}

void ModalDialog::accept() { done(IDOK); }

void ModalDialog::reject() { done(IDCANCEL); }

void ModalDialog::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}
