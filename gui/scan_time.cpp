#include "gui/scan_time.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

namespace orbel {

namespace {

// Digits only and never above the longest scan: what cannot be scanned cannot be typed.
class ScanSecondsValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*pos*/) const override {
        static const QRegularExpression digits(QStringLiteral("^\\d{0,3}$"));
        if (!digits.match(input).hasMatch()) return Invalid;
        return input.isEmpty() || input.toInt() <= kMaxScanSeconds ? Acceptable : Invalid;
    }
};

}  // namespace

int scanSecondsFromText(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)0*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return 1;
    const QString digits = match.captured(2);
    if (match.captured(1) == QLatin1String("-") || digits == QLatin1String("0")) return 1;
    // Leading zeros are gone, so a longer text is a larger number.
    if (digits.size() > 3) return kMaxScanSeconds;
    return qMin(digits.toInt(), kMaxScanSeconds);
}

void prepareScanTimeEdit(QLineEdit* edit) {
    edit->setValidator(new ScanSecondsValidator(edit));
    edit->setMaxLength(3);
    edit->setToolTip(QString("1 to %1 seconds").arg(kMaxScanSeconds));
}

}  // namespace orbel
