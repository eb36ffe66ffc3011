/*
 * Checks how a typed scan time becomes a number of seconds from 1 to 600, first by the conversion
 * alone and then through a line edit that refuses unfit keys; the second test converts what the
 * edit kept, so the two have to agree.
 */
#include <QLineEdit>
#include <QtTest>

#include "page_suites.h"
#include "gui/scan_time.h"

namespace orbel {

class TestScanTime : public QObject {
    Q_OBJECT
private slots:
    void secondsFromText_data();
    void secondsFromText();
    void editTakesDigitsUpTo600_data();
    void editTakesDigitsUpTo600();
};

void TestScanTime::secondsFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("default") << "3" << 3;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("not a number") << "abc" << 1;
    // The text has to be a number as a whole: the leading 12 is not taken.
    QTest::newRow("digits then letters") << "12abc" << 1;
    QTest::newRow("negative") << "-5" << 1;
    QTest::newRow("leading zeros") << "0005" << 5;
    QTest::newRow("just below the limit") << "599" << 599;
    QTest::newRow("the limit") << "600" << 600;
    QTest::newRow("just above") << "601" << 600;
    QTest::newRow("four digits") << "9999" << 600;
    // Twenty digits overflow even 64 bits, yet the result is the upper limit and not the 1 that
    // unreadable text gives.
    QTest::newRow("beyond 32 bits") << "99999999999999999999" << 600;
}

void TestScanTime::secondsFromText() {
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(scanSecondsFromText(text), seconds);
}

void TestScanTime::editTakesDigitsUpTo600_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("seconds");
    QTest::newRow("digits") << "45"
                            << "45" << 45;
    QTest::newRow("the limit") << "600"
                               << "600" << 600;
    // 6 and 60 fit; the last key would make 601, so it is dropped and 60 stays.
    QTest::newRow("above the limit: the last digit is refused") << "601"
                                                                << "60" << 60;
    QTest::newRow("four nines: only two fit") << "9999"
                                              << "99" << 99;
    QTest::newRow("a fourth digit is refused") << "1234"
                                               << "123" << 123;
    QTest::newRow("letters") << "abc"
                             << "" << 1;
    QTest::newRow("minus") << "-5"
                           << "5" << 5;
    // The point alone is refused, and the digits around it close up to 15.
    QTest::newRow("decimal point") << "1.5"
                                   << "15" << 15;
    QTest::newRow("spaces and plus") << " +7"
                                     << "7" << 7;
}

void TestScanTime::editTakesDigitsUpTo600() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, seconds);
    QLineEdit edit;
    prepareScanTimeEdit(&edit);
    QCOMPARE(edit.toolTip(), QString("1 to 600 seconds"));
    // The keys go in one by one, so each is judged against the text kept so far.
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(scanSecondsFromText(edit.text()), seconds);
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestScanTime)
#include "test_scan_time.moc"
