#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "diag_capture.h"
#include "gui/device_list.h"
#include "gui/drop_down_combo.h"
#include "gui/list_rows.h"
#include "gui/scan_page.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

QStringList comboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

QStringList numbersWithout(const QList<int>& missing) {
    QStringList texts;
    for (int n = 0; n < 100; ++n) {
        if (!missing.contains(n)) texts << QString::number(n);
    }
    return texts;
}

// A page whose registry holds Tx boxes with the given group ids and Rx boxes with the given
// group ids (their device ids count from 1).
struct EditedPage {
    EditedPage(const QList<int>& txGroups, const QList<int>& rxGroups) {
        uint8_t n = 1;
        for (int group : txGroups) {
            addBox(fake.registry(), {1, "Tx " + QByteArray::number(n), group, n, n, n});
            ++n;
        }
        for (int group : rxGroups) {
            addBox(fake.registry(), {0, "Rx " + QByteArray::number(n), group, n, n, n});
            ++n;
        }
        page.resize(page.sizeHint());
        page.show();
        page.refresh();
    }
    DeviceList* list(bool tx) const { return tx ? txListOf(&page) : rxListOf(&page); }
    // The list's drop-down, null until the first click on an editable cell.
    DropDownComboBox* dropDown(bool tx) const {
        return list(tx)->findChild<DropDownComboBox*>(tx ? "txNumberDropDown" : "rxNumberDropDown");
    }
    void click(bool tx, int row, int column) {
        QTest::mouseClick(list(tx)->viewport(), Qt::LeftButton, {},
                          cellCentre(list(tx), row, column));
    }
    QString cell(bool tx, int row, int column) const {
        return columnTexts(list(tx), column).value(row);
    }
    TestConsole fake{[](int, int) {}};
    ScanPage page{fake.context()};
};

// Closes the open drop-down: on the entry with the given text, or with Escape when it is empty.
void closeDropDown(QComboBox* combo, const QString& choice) {
    QAbstractItemView* view = combo->view();
    if (choice.isEmpty()) {
        QTest::keyClick(view, Qt::Key_Escape);
    } else {
        view->setCurrentIndex(view->model()->index(combo->findText(choice), 0));
        QTest::keyClick(view, Qt::Key_Return);
    }
}

// What the operator does to a list in the diagnostic-line test.
enum class ListEvent { Click, DoubleClick, ListClosed };

}  // namespace

class TestListEditing : public QObject {
    Q_OBJECT
private slots:
    void dropDownOffersAndWrites_data();
    void dropDownOffersAndWrites();
    void nameColumnOpensNoDropDown();
    void clickOutsideRowsHidesAndWritesNothing();
    void everyNumberTakenKeepsTheCell();
    void doubleClickRenames_data();
    void doubleClickRenames();
    void listRowsAdapter();
    void eventsLogTheirLines_data();
    void eventsLogTheirLines();
};

void TestListEditing::dropDownOffersAndWrites_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QString>("choice");  // empty: closed without a choice
    QTest::addColumn<QString>("written");

    QTest::newRow("Tx: free numbers, own number preselected")
        << true << QList<int>{1, 2, 5} << 1 << 2 << numbersWithout({1, 5}) << "2"
        << ""
        << "2";
    QTest::newRow("Tx: pick a free number")
        << true << QList<int>{1, 2, 5} << 1 << 2 << numbersWithout({1, 5}) << "2"
        << "7"
        << "7";
    QTest::newRow("Tx: shared number is not offered, 0 preselected and written")
        << true << QList<int>{3, 3} << 0 << 2 << numbersWithout({3}) << "0"
        << ""
        << "0";
    QTest::newRow("Tx: number above 99 preselects 0")
        << true << QList<int>{150, 4} << 0 << 2 << numbersWithout({4}) << "0"
        << ""
        << "0";
    QTest::newRow("Rx group: every number, also those of other rows")
        << false << QList<int>{1, 2, 5} << 1 << 2 << numbersWithout({}) << "2"
        << "5"
        << "5";
    QTest::newRow("Rx device id: every number")
        << false << QList<int>{1, 2, 5} << 2 << 0 << numbersWithout({}) << "3"
        << ""
        << "3";
}

void TestListEditing::dropDownOffersAndWrites() {
    QFETCH(bool, tx);
    QFETCH(QList<int>, groups);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QStringList, offered);
    QFETCH(QString, preselected);
    QFETCH(QString, choice);
    QFETCH(QString, written);
    EditedPage p(tx ? groups : QList<int>{}, tx ? QList<int>{} : groups);
    QVERIFY(p.dropDown(tx) == nullptr);

    p.click(tx, row, column);
    DropDownComboBox* combo = p.dropDown(tx);
    QVERIFY(combo != nullptr);
    // Each list has a drop-down of its own.
    QVERIFY(p.dropDown(!tx) == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 2000);
    QCOMPARE(comboTexts(combo), offered);
    QCOMPARE(combo->currentText(), preselected);
    // The drop-down sits over the cell, as wide as its column; the cell is empty while open.
    const QRect cell = p.list(tx)->visualRect(p.list(tx)->model()->index(row, column));
    QCOMPARE(combo->geometry().left(), cell.left());
    QCOMPARE(combo->width(), p.list(tx)->columnWidth(column));
    QVERIFY(cell.contains(combo->geometry().center()));
    QCOMPARE(p.cell(tx, row, column), QString());

    closeDropDown(combo, choice);
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(tx, row, column), written, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    for (int other = 0; other < p.list(tx)->rowCount(); ++other) {
        if (other != row) QCOMPARE(p.cell(tx, other, column), QString::number(groups[other]));
    }
}

void TestListEditing::nameColumnOpensNoDropDown() {
    EditedPage p({1, 2}, {1});
    p.click(true, 0, 1);
    p.click(false, 0, 1);
    QVERIFY(p.dropDown(true) == nullptr);
    QVERIFY(p.dropDown(false) == nullptr);
}

void TestListEditing::clickOutsideRowsHidesAndWritesNothing() {
    EditedPage p({1, 2}, {});
    p.click(true, 1, 2);
    DropDownComboBox* combo = p.dropDown(true);
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 2000);
    closeDropDown(combo, "9");
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(true, 1, 2), QString("9"), 2000);

    // The list is rebuilt: row 1 is now another box's row, which a stray write would change.
    p.fake.registry().clear();
    addBox(p.fake.registry(), {1, "Other", 4, 1, 7, 7});
    addBox(p.fake.registry(), {1, "Another", 6, 2, 8, 8});
    p.page.refresh();
    combo->show();
    const QPoint belowRows(10, p.list(true)->viewport()->height() - 5);
    QTest::mouseClick(p.list(true)->viewport(), Qt::LeftButton, {}, belowRows);
    QVERIFY(!combo->isVisible());
    QCOMPARE(columnTexts(p.list(true), 2), (QStringList{"4", "6"}));
}

void TestListEditing::everyNumberTakenKeepsTheCell() {
    QList<int> groups;
    for (int n = 0; n < 100; ++n) groups << n;
    groups << 42;
    EditedPage p(groups, {});
    const int last = static_cast<int>(groups.size()) - 1;
    txListOf(&p.page)->scrollToBottom();
    p.click(true, last, 2);
    DropDownComboBox* combo = p.dropDown(true);
    QCOMPARE(combo->count(), 0);
    QVERIFY(!combo->isVisible());
    QCOMPARE(p.cell(true, last, 2), QString("42"));
}

void TestListEditing::doubleClickRenames_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Tx renamed") << true << "Stage Right" << true << "Stage Right";
    QTest::newRow("Rx renamed") << false << "Bar Screen" << true << "Bar Screen";
    QTest::newRow("Cancel keeps the name") << true << "Stage Right" << false << "Tx 1";
}

void TestListEditing::doubleClickRenames() {
    QFETCH(bool, tx);
    QFETCH(QString, typed);
    QFETCH(bool, pressOk);
    QFETCH(QString, shown);
    EditedPage p({1}, {1});
    const QString before = p.cell(tx, 0, 1);
    QString opened;
    onNextModal([&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("nameEdit");
        opened = edit->text();
        QTest::keyClicks(edit, typed);
        QTest::mouseClick(dialog->findChild<QPushButton*>(pressOk ? "okButton" : "cancelButton"),
                          Qt::LeftButton);
    });
    QTest::mouseDClick(p.list(tx)->viewport(), Qt::LeftButton, {}, cellCentre(p.list(tx), 0, 1));
    QCOMPARE(opened, before);
    QCOMPARE(p.cell(tx, 0, 1), shown);
}

void TestListEditing::listRowsAdapter() {
    EditedPage p({7}, {});
    ListRows rows(txListOf(&p.page));
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.cell(0, COL_GROUP_ID), std::string("7"));
    rows.appendRow({"3", "Caf\xc3\xa9", "8", "001EC04A0102"});
    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(p.cell(true, 1, COL_NAME), QString::fromUtf8("Caf\xc3\xa9"));
    QCOMPARE(rows.cell(1, COL_NAME), std::string("Caf\xc3\xa9"));
    QCOMPARE(rows.cell(1, COL_MAC), std::string("001EC04A0102"));
    rows.clearRows();
    QCOMPARE(rows.rowCount(), 0);
    QCOMPARE(txListOf(&p.page)->columnCount(), 4);
}

void TestListEditing::eventsLogTheirLines_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<ListEvent>("event");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("notLogged");
    QTest::newRow("Tx click") << true << ListEvent::Click << "OnNMClickList1 \n"
                              << "OnNMDblclk";
    QTest::newRow("Rx click") << false << ListEvent::Click << "OnNMClickList1 \n"
                              << "OnNMDblclk";
    QTest::newRow("Tx double-click") << true << ListEvent::DoubleClick << "OnNMDblclkListTx \n"
                                     << "OnNMDblclkListRx";
    QTest::newRow("Rx double-click") << false << ListEvent::DoubleClick << "OnNMDblclkListRx \n"
                                     << "OnNMDblclkListTx";
    QTest::newRow("Tx list closed") << true << ListEvent::ListClosed << "OnCbnCloseUp\n"
                                    << "OnListCbnRxCloseUp";
    QTest::newRow("Rx list closed") << false << ListEvent::ListClosed << "OnListCbnRxCloseUp\n"
                                    << "OnCbnCloseUp";
}

void TestListEditing::eventsLogTheirLines() {
    QFETCH(bool, tx);
    QFETCH(ListEvent, event);
    QFETCH(QString, logged);
    QFETCH(QString, notLogged);
    EditedPage p({1}, {1});
    DiagCapture diag(p.fake.log());
    switch (event) {
        case ListEvent::Click:
            p.click(tx, 0, COL_NAME);
            break;
        case ListEvent::DoubleClick:
            onNextModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
            QTest::mouseDClick(p.list(tx)->viewport(), Qt::LeftButton, {},
                               cellCentre(p.list(tx), 0, COL_NAME));
            break;
        case ListEvent::ListClosed:
            p.click(tx, 0, COL_GROUP_ID);
            QTRY_VERIFY_WITH_TIMEOUT(p.dropDown(tx)->view()->isVisible(), 2000);
            closeDropDown(p.dropDown(tx), QString());
            break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(logged.toStdString()), 2000);
    QVERIFY(!diag.contains(notLogged.toStdString()));
}

}  // namespace orbel

QTEST_MAIN(orbel::TestListEditing)
#include "test_list_editing.moc"
