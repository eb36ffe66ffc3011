#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <array>
#include <cstdint>

namespace orbel {

class IpAddressEdit;

// One octet of an IpAddressEdit: digits only, at most 255. It hands the keys that move between
// octets (the dot, Backspace at its start, the arrows at its ends) and pasted addresses to its
// owner.
class OctetField : public QLineEdit {
    Q_OBJECT
public:
    // Octet index (0 first) of owner.
    OctetField(IpAddressEdit* owner, int index);

    // Empty when no value has been typed.
    bool isBlank() const { return text().isEmpty(); }
    // Shows text as the octet's accepted value.
    void setOctet(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void edited(const QString& text);

    IpAddressEdit* m_owner;
    int m_index;
    QString m_accepted;  // the last text the field accepted, restored when an edit is refused
};

// An IPv4 address control: four octet fields behind one frame, filled in as installers type an
// address. Three digits or a dot move on to the next octet, Tab steps through the octets, values
// above 255 become 255, Backspace at the start of an octet goes back to the one before, and a
// dotted address pasted into any octet fills the octets from there on.
class IpAddressEdit : public QFrame {
    Q_OBJECT
public:
    // An IPv4 address has four octets.
    static constexpr int kOctets = 4;

    // An address with every octet empty.
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // Shows the address, first octet first.
    void setAddress(const uint8_t address[4]);
    // The address shown; a blank octet reads as 0.
    std::array<uint8_t, 4> address() const;
    // Empties every octet.
    void clearAddress();
    // True when any octet is empty.
    bool hasBlankOctet() const;
    // The octets as "a.b.c.d", blank octets as empty texts.
    QString text() const;
    // The field of octet index, 0 first.
    OctetField* octet(int index) const { return m_octets[index]; }

    // Where the focus lands in an octet: its text selected, or the cursor at its start or end.
    enum class Landing { SelectAll, Start, End };
    // Moves the focus to octet index, when it exists, landing as given.
    void focusOctet(int index, Landing landing);
    // Fills the octets from index on with the parts of a dotted text such as "192.168.1.50";
    // false, and nothing changed, when it is not such a text or has more parts than octets left.
    bool fillFrom(int index, const QString& dotted);

signals:
    // The operator changed an octet.
    void addressEdited();

private:
    std::array<OctetField*, kOctets> m_octets{};
};

}  // namespace orbel
