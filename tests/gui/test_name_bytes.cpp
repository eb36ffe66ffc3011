/*
 * Checks, from tables of cases, how text is held to a limit counted in UTF-8 bytes, and which
 * names are refused for a box. Cutting must keep whole letters, the validator must turn down text
 * over the limit instead of shortening it, and the message for a name is empty when the name can
 * be used. The sample letters take two, three and four bytes, so a count of characters would give
 * other results.
 */
#include <QtTest>

#include "gui/name_bytes.h"
#include "page_suites.h"

namespace orbel {

namespace {

const QString kE = QString::fromUtf8("\xc3\xa9");             // é, two bytes
const QString kEuro = QString::fromUtf8("\xe2\x82\xac");      // €, three bytes
const QString kFace = QString::fromUtf8("\xf0\x9f\x98\x80");  // four bytes, two UTF-16 units

// One byte per letter, so the count sets exactly how many bytes stand before the letter under
// test.
QString as(int count) { return QString("a").repeated(count); }

}  // namespace

class TestNameBytes : public QObject {
    Q_OBJECT
private slots:
    void fitUtf8Cuts_data();
    void fitUtf8Cuts();
    void validatorRefusesWhatDoesNotFit_data();
    void validatorRefusesWhatDoesNotFit();
    void boxNamesFollowTheSendRule_data();
    void boxNamesFollowTheSendRule();
};

void TestNameBytes::fitUtf8Cuts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("fitted");
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << "" << 32 << "" << 0;
    QTest::newRow("short") << "Cam 1" << 32 << "Cam 1" << 5;
    QTest::newRow("exactly 32 ASCII") << as(32) << 32 << as(32) << 32;
    QTest::newRow("33 ASCII") << as(33) << 32 << as(32) << 32;
    QTest::newRow("32 two-byte letters: 16 fit") << kE.repeated(32) << 32 << kE.repeated(16) << 32;
    // 31 + 2 = 33 bytes is one too many. Half a letter would not be valid UTF-8, so all of it goes
    // and 31 bytes remain, not 32.
    QTest::newRow("two-byte letter across the end") << as(31) + kE << 32 << as(31) << 31;
    QTest::newRow("two-byte letter up to the end") << as(30) + kE << 32 << as(30) + kE << 32;
    QTest::newRow("three-byte letter across the end") << as(30) + kEuro << 32 << as(30) << 30;
    // The four-byte letter would end at byte 33. The "b" after it would fit in the three bytes
    // left, but the result has to be an unbroken start of the text, so it is dropped too.
    QTest::newRow("four-byte letter across the end") << as(29) + kFace + "b" << 32 << as(29) << 29;
    QTest::newRow("four-byte letter up to the end")
        << as(28) + kFace + "b" << 32 << as(28) + kFace << 32;
    QTest::newRow("no room") << "abc" << 0 << "" << 0;
    // Two letters need 6 bytes and only 5 are allowed, so one letter of 3 bytes stays.
    QTest::newRow("other limit") << kEuro + kEuro << 5 << kEuro << 3;
}

void TestNameBytes::fitUtf8Cuts() {
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, fitted);
    QFETCH(int, bytes);
    QCOMPARE(fitUtf8(text, maxBytes), fitted);
    // The size is checked apart from the text, so that utf8Size is tested against hand-counted
    // numbers.
    QCOMPARE(utf8Size(fitUtf8(text, maxBytes)), bytes);
}

void TestNameBytes::validatorRefusesWhatDoesNotFit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("32 bytes") << kE.repeated(16) << true;
    QTest::newRow("33 bytes") << kE.repeated(16) + "a" << false;
    // A limit on characters would let this text pass; counted in bytes it is twice too long.
    QTest::newRow("32 characters, 64 bytes") << kE.repeated(32) << false;
    QTest::newRow("four-byte letters, 32 bytes") << kFace.repeated(8) << true;
}

void TestNameBytes::validatorRefusesWhatDoesNotFit() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    Utf8SizeValidator validator(kMaxDeviceNameBytes);
    int pos = 0;
    // Invalid, and not Intermediate, is what makes a line edit refuse the keystroke instead of
    // taking it for now.
    QCOMPARE(validator.validate(text, pos),
             accepted ? QValidator::Acceptable : QValidator::Invalid);
}

void TestNameBytes::boxNamesFollowTheSendRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain") << "Lobby " + kE << "";
    // The hex escape ends at "[", which is no hex digit, so the character is U+001B and "[2J" is
    // plain text.
    QTest::newRow("escape") << "Cam\x1b[2J"
                            << "The name cannot be used: it holds the control character U+001B.";
    // A mode file may hold tabs and line breaks, a box's name may not.
    QTest::newRow("newline") << "Cam\nRow"
                             << "The name cannot be used: it holds the control character U+000A.";
    QTest::newRow("tab") << "Cam\tA"
                         << "The name cannot be used: it holds the control character U+0009.";
    // The second half of a surrogate pair without its first half stands for no character and has
    // no valid UTF-8 form. The complete pair in kFace is a different case.
    QTest::newRow("lone surrogate") << QString(QChar(0xDC00))
                                    << "The name cannot be used: it holds a lone surrogate "
                                       "(U+DC00).";
}

void TestNameBytes::boxNamesFollowTheSendRule() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(unsendableNameMessage(text), message);
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestNameBytes)
#include "test_name_bytes.moc"
