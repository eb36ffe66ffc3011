#pragma once

#include <QString>

namespace orbel {

// The longest scan in seconds whose length still fits the signed 32-bit millisecond argument.
constexpr int kMaxScanSeconds = 2147483;

// The scan time the operator typed: empty, unreadable, zero or negative text counts as one
// second; more than kMaxScanSeconds counts as kMaxScanSeconds.
int scanSecondsFromText(const QString& text);

}  // namespace orbel
