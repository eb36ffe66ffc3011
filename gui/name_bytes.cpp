/*
 * Measures, cuts and checks names by their UTF-8 size rather than their character count. The two
 * message functions return an empty string for a usable name, and the stricter one runs the
 * general check first.
 */
#include "gui/name_bytes.h"

#include "device/value_checks.h"
#include "protocol/value_text.h"

namespace orbel {

int utf8Size(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

QString fitUtf8(const QString& text, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    // A negative limit becomes 0, as the unsigned conversion would make it huge. The result only
    // views utf8, which must outlive it.
    const std::string_view cut = cutUtf8(std::string_view(utf8.constData(), utf8.size()),
                                         static_cast<size_t>(qMax(0, maxBytes)));
    return QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size()));
}

QString unusableNameMessage(const QString& text) {
    const std::string reason = unstorableTextReason(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
    if (reason.empty()) return {};
    return "The name cannot be used: " + QString::fromStdString(reason) + ".";
}

QString unsendableNameMessage(const QString& text) {
    if (QString unusable = unusableNameMessage(text); !unusable.isEmpty()) return unusable;
    const QByteArray utf8 = text.toUtf8();
    const auto problem = nameProblem(std::string_view(utf8.constData(), utf8.size()));
    if (!problem) return {};
    return "The name cannot be used: " + QString::fromStdString(*problem) + ".";
}

QValidator::State Utf8SizeValidator::validate(QString& input, int& /*pos*/) const {
    // Invalid, unlike Intermediate, makes a line edit refuse the keystroke: at 32 bytes, sixteen
    // two-byte characters fit and a seventeenth is refused.
    return utf8Size(input) <= m_maxBytes ? Acceptable : Invalid;
}

}  // namespace orbel
