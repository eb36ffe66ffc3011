#include "gui/scan_time.h"

#include <QRegularExpression>

namespace orbel {

int scanSecondsFromText(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)0*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return 1;
    const QString digits = match.captured(2);
    if (match.captured(1) == QLatin1String("-") || digits == QLatin1String("0")) return 1;
    // Leading zeros are gone, so a longer text is a larger number.
    if (digits.size() > 7) return kMaxScanSeconds;
    return qMin(digits.toInt(), kMaxScanSeconds);
}

}  // namespace orbel
