#pragma once

#include <QString>

class QWidget;

// Shows the OK dialog titled "warning" with text and waits for it to close. A text that does
// not fit the dialog's message area widens and lengthens the dialog, so that a report of what
// failed is never cut off.
void showWarning(QWidget* parent, const QString& text);
