/*
 * Implements an address field made of four single-octet line edits that act as one. A key passes
 * keyPressEvent() first, which takes out the moves between octets and refuses other characters,
 * and then edited(), which also checks text that came in by a drop or the context menu. Moves and
 * dotted texts go to the owning IpAddressEdit, which knows the neighbours. addressEdited is sent
 * for the operator's edits and by fillFrom(), but not by setAddress() or clearAddress().
 */
#include "gui/ip_address_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>
#include <algorithm>

namespace orbel {

namespace {

constexpr int kOctetDigits = 3;
constexpr int kOctetMax = 255;

// An empty text passes, so callers that need a digit test for emptiness themselves.
bool allDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// An octet typed or pasted: one to three digits of a value up to 255.
bool isOctetText(const QString& text) {
    // The length is tested before the conversion, so toInt() sees 999 at most and cannot overflow;
    // 256 fails only at the last test.
    return !text.isEmpty() && text.size() <= kOctetDigits && allDigits(text) &&
           text.toInt() <= kOctetMax;
}

}  // namespace

OctetField::OctetField(IpAddressEdit* owner, int index)
    : QLineEdit(owner), m_owner(owner), m_index(index) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    // textEdited is not sent for setText(), so the corrections made in edited() do not call it
    // again.
    connect(this, &QLineEdit::textEdited, this, &OctetField::edited);
}

void OctetField::setOctet(const QString& text) {
    setText(text);
    m_accepted = text;
}

void OctetField::keyPressEvent(QKeyEvent* event) {
    // Keys of the numeric keypad count as plain, while Shift+Left still extends the selection
    // inside the octet.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->matches(QKeySequence::Paste)) {
        const QString pasted = QApplication::clipboard()->text().trimmed();
        // Only a dotted text goes to the owner, and the key is used up even when it is refused.
        // Any other text takes the normal way and is checked in edited().
        if (pasted.contains('.')) {
            m_owner->fillFrom(m_index, pasted);
            return;
        }
    }
    if (event->text() == "." || event->key() == Qt::Key_Period) {
        // A dot in a blank octet does nothing. After 192 the focus has already moved on, so the
        // dot typed next arrives in the following octet and must not skip it while it is blank.
        if (!isBlank()) m_owner->focusOctet(m_index + 1, IpAddressEdit::Landing::SelectAll);
        return;
    }
    // With a selection, Backspace has to delete it and the arrows have to collapse it, so neither
    // end counts then.
    const bool atStart = cursorPosition() == 0 && !hasSelectedText();
    const bool atEnd = cursorPosition() == text().size() && !hasSelectedText();
    if (plain && atStart && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Left)) {
        m_owner->focusOctet(m_index - 1, IpAddressEdit::Landing::End);
        return;
    }
    if (plain && atEnd && event->key() == Qt::Key_Right) {
        m_owner->focusOctet(m_index + 1, IpAddressEdit::Landing::Start);
        return;
    }
    const QString typed = event->text();
    // Editing keys such as Delete carry no printable text and still reach QLineEdit.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !allDigits(typed)) return;
    QLineEdit::keyPressEvent(event);
}

void OctetField::edited(const QString& text) {
    if (text.contains('.')) {
        // A dotted address dropped or pasted through the context menu.
        setText(m_accepted);
        // The old octet is back before this call, so an address that fillFrom() refuses leaves the
        // field as it was.
        m_owner->fillFrom(m_index, text.trimmed());
        return;
    }
    if (!text.isEmpty() && (!allDigits(text) || text.size() > kOctetDigits)) {
        // Puts the cursor back where it stood before the refused edit. With 123 accepted and a 4
        // typed after the 1, the text is 1423 and the cursor 2; 2 - (4 - 3) gives 1.
        const int cursor = cursorPosition() - int(text.size() - m_accepted.size());
        setText(m_accepted);
        setCursorPosition(std::clamp(cursor, 0, int(m_accepted.size())));
        return;
    }
    if (text.toInt() > kOctetMax) {
        setOctet(QString::number(kOctetMax));
    } else {
        m_accepted = text;
    }
    emit m_owner->addressEdited();
    // The cursor test keeps the focus here while a digit in the middle is corrected. A typed 300
    // has become 255 with the cursor at its end, so it moves on too.
    if (m_accepted.size() == kOctetDigits && cursorPosition() == kOctetDigits) {
        m_owner->focusOctet(m_index + 1, IpAddressEdit::Landing::SelectAll);
    }
}

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    for (int i = 0; i < kOctets; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(".", this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        m_octets[i] = new OctetField(this, i);
        layout->addWidget(m_octets[i], 1);
    }
    setFocusProxy(m_octets[0]);
}

void IpAddressEdit::setAddress(const uint8_t address[4]) {
    for (int i = 0; i < kOctets; ++i) m_octets[i]->setOctet(QString::number(address[i]));
}

std::array<uint8_t, 4> IpAddressEdit::address() const {
    std::array<uint8_t, 4> out{};
    for (int i = 0; i < kOctets; ++i) {
        // The cap keeps the narrowing cast from wrapping.
        out[i] = static_cast<uint8_t>(std::min(m_octets[i]->text().toInt(), kOctetMax));
    }
    return out;
}

void IpAddressEdit::clearAddress() {
    for (OctetField* octet : m_octets) octet->setOctet(QString());
}

bool IpAddressEdit::hasBlankOctet() const {
    return std::any_of(m_octets.begin(), m_octets.end(),
                       [](const OctetField* octet) { return octet->isBlank(); });
}

QString IpAddressEdit::text() const {
    QStringList parts;
    for (const OctetField* octet : m_octets) parts << octet->text();
    return parts.join('.');
}

void IpAddressEdit::focusOctet(int index, Landing landing) {
    // OctetField passes its index plus or minus one unchecked, so a move beyond the first or last
    // octet ends here.
    if (index < 0 || index >= kOctets) return;
    OctetField* octet = m_octets[index];
    // With this reason QLineEdit does not select its text by itself, as it does for Tab, so the
    // landing below decides.
    octet->setFocus(Qt::OtherFocusReason);
    switch (landing) {
        case Landing::SelectAll:
            octet->selectAll();
            break;
        case Landing::Start:
            octet->setCursorPosition(0);
            break;
        case Landing::End:
            octet->setCursorPosition(int(octet->text().size()));
            break;
    }
}

bool IpAddressEdit::fillFrom(int index, const QString& dotted) {
    const QStringList parts = dotted.split('.');
    if (parts.size() > kOctets - index) return false;
    if (!std::all_of(parts.begin(), parts.end(), isOctetText)) return false;
    for (int i = 0; i < parts.size(); ++i) {
        // Going through a number drops leading zeros, so 010 is shown as 10.
        m_octets[index + i]->setOctet(QString::number(parts[i].toInt()));
    }
    emit addressEdited();
    focusOctet(index + int(parts.size()) - 1, Landing::End);
    return true;
}

}  // namespace orbel
