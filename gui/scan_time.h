#pragma once

#include <QString>

class QLineEdit;

namespace orbel {

// The longest scan the page runs, in seconds: ten minutes find every box that answers at all.
constexpr int kMaxScanSeconds = 600;

// The scan time the operator typed: empty, unreadable, zero or negative text counts as one
// second; more than kMaxScanSeconds counts as kMaxScanSeconds.
int scanSecondsFromText(const QString& text);

// Sets up the scan-time edit: digits only, at most 600 and three digits, with a tooltip saying
// so.
void prepareScanTimeEdit(QLineEdit* edit);

}  // namespace orbel
