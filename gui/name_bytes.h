#pragma once

#include <QString>
#include <QValidator>

namespace orbel {

// How long a device name may be: a box keeps at most 32 bytes of UTF-8.
constexpr int kMaxDeviceNameBytes = 32;

// The size of text in UTF-8, in bytes.
int utf8Size(const QString& text);

// The longest start of text whose UTF-8 fits in maxBytes, never ending inside a character.
QString fitUtf8(const QString& text, int maxBytes = kMaxDeviceNameBytes);

// Why a typed name cannot be used, for the operator ("The name cannot be used: it holds the
// control character U+0001."), or "" when it can: the characters a mode file cannot hold
// (unstorableTextReason) are refused wherever a name is typed.
QString unusableNameMessage(const QString& text);
// The same for a box's name, which is also held to the rule of every name sent to a box
// (nameProblem: no control character at all, at most 32 bytes).
QString unsendableNameMessage(const QString& text);

// Refuses any edit that makes a text longer than maxBytes of UTF-8, so that a name is never
// cut behind the operator's back when it is sent.
class Utf8SizeValidator : public QValidator {
    Q_OBJECT
public:
    explicit Utf8SizeValidator(int maxBytes, QObject* parent = nullptr)
        : QValidator(parent), m_maxBytes(maxBytes) {}

    // Acceptable while the text fits, Invalid beyond.
    State validate(QString& input, int& pos) const override;

private:
    int m_maxBytes;
};

}  // namespace orbel
