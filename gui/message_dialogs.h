#pragma once

#include <QString>

class QWidget;

namespace orbel {

// Shows text in the "warning" dialog with one OK button and waits until it is closed.
void showWarning(QWidget* parent, const QString& text);

// Shows a report of what failed in the same dialog, grown as far as needed to hold the whole
// text: a report is never cut off.
void showReport(QWidget* parent, const QString& text);

// Asks text in the "warning" dialog with OK and Cancel; true when the operator pressed OK.
bool askQuestion(QWidget* parent, const QString& text);
// The same with the two buttons named: true when the operator pressed the one named ok.
bool askQuestion(QWidget* parent, const QString& text, const QString& ok, const QString& cancel);

}  // namespace orbel
