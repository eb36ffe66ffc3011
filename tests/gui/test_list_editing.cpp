/*
 * Tests editing in the Tx and Rx lists of the scan page: numbers through a drop-down laid over the
 * cell, names through a dialog. Each test that needs a page builds an EditedPage, which fills a
 * registry with boxes, shows the page and offers clicks and cell texts by row and column. The
 * usual path is to open the number list with a click, send keys to its view, and wait until the
 * cell has its text and the drop-down is hidden, since closing may finish later. Questions and
 * dialogs are answered by a ModalScript set up before the step that opens them.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QtTest>

#include "page_suites.h"
#include "diag_capture.h"
#include "gui/device_list.h"
#include "gui/drop_down_combo.h"
#include "gui/list_rows.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

QStringList comboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// count numbers from 0 up, leaving out those missing, then the extra ones in order.
QStringList numbersWithout(const QList<int>& missing, const QList<int>& extra = {},
                           int count = 100) {
    QList<int> numbers;
    // Skipped numbers do not count, so the range grows to make up for them: without 1 and 5 the
    // hundred numbers are 0, 2, 3, 4, 6 and so on up to 101.
    for (int n = 0; numbers.size() < count; ++n) {
        if (!missing.contains(n)) numbers << n;
    }
    for (int n : extra) {
        // An extra number comes on top of count, unless it is there already: leaving out 3 and
        // adding it again gives 0 to 100, which is 101 entries.
        if (!numbers.contains(n)) numbers << n;
    }
    // Sorted as numbers before they become texts; as texts, 150 would come before 2.
    std::sort(numbers.begin(), numbers.end());
    QStringList texts;
    for (int n : numbers) texts << QString::number(n);
    return texts;
}

// Types text key by key, also letters beyond ASCII, which QTest::keyClicks does not take.
void typeText(QWidget* widget, const QString& text) {
    // The key code says nothing, so the field has to go by the text of the event.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
}

// The rows of a list that are selected, ascending.
QList<int> selectedRows(const DeviceList* list) {
    QList<int> rows;
    // The selection has an index for each selected cell, so a selected row turns up once per
    // column and is taken once here.
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row())) rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Counts the key presses of one key that reach a widget.
class KeyCounter : public QObject {
public:
    // As an event filter it sees the presses sent to the widget itself and those a child widget
    // left unaccepted, which Qt passes on to the parent.
    KeyCounter(QWidget* widget, int key) : m_key(key) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == m_key)
            ++m_count;
        // False lets the event go on to the widget, so counting changes nothing.
        return false;
    }

private:
    int m_key;
    int m_count = 0;
};

// A page whose registry holds Tx boxes with the given group ids and Rx boxes with the given
// group ids (their device ids count from 1).
struct EditedPage {
    // The number n runs on from the Tx boxes to the Rx boxes: with one Tx box and one Rx box the
    // names are "Tx 1" and "Rx 2".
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
        // The boxes were added straight to the registry, so the lists are brought up to date here
        // before a test clicks in them.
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
    // A row the list does not have gives an empty text, the same as a cell emptied by the open
    // editor.
    QString cell(bool tx, int row, int column) const {
        return columnTexts(list(tx), column).value(row);
    }
    // Clicks (row, column) and waits for the number list to open.
    QComboBox* openNumbers(bool tx, int row, int column, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(list(tx)->viewport(), Qt::LeftButton, modifiers,
                          cellCentre(list(tx), row, column));
        QComboBox* combo = dropDown(tx);
        // Callers use the returned pointer, so there is no way to go on without a drop-down and
        // the test program ends here. A list that merely fails to open gives a warning, and the
        // checks of the test decide.
        if (combo == nullptr) qFatal("no number list on the list");
        if (!QTest::qWaitFor([combo] { return combo->view()->isVisible(); }, 2000))
            qWarning("the number list did not open");
        return combo;
    }
    // Must stay before page, which is built from its context and has to be destroyed first.
    TestConsole fake{[](int, int) {}};
    ScanPage page{fake.context()};
};

// Closes the open drop-down: on the entry with the given text, or with Escape when it is empty.
void closeDropDown(QComboBox* combo, const QString& choice) {
    QAbstractItemView* view = combo->view();
    if (choice.isEmpty()) {
        QTest::keyClick(view, Qt::Key_Escape);
    } else {
        // This only highlights the entry; the Return after it makes the choice. The text must be
        // one of the entries, since findText gives -1 for others.
        view->setCurrentIndex(view->model()->index(combo->findText(choice), 0));
        QTest::keyClick(view, Qt::Key_Return);
    }
}

// What the operator does to a list in the diagnostic-line test.
enum class ListEvent { Click, DoubleClick, ListClosed };

// How the operator leaves the open list without choosing.
enum class CloseWay { Escape, ClickOutsideTheList, ListHidden };

}  // namespace

class TestListEditing : public QObject {
    Q_OBJECT
private slots:
    // A style that opens a combo's list as a menu, which shows every entry unless told not to.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create("Fusion")); }
    void dropDownOffersAndWrites_data();
    void dropDownOffersAndWrites();
    void nameColumnOpensNoDropDown();
    void clickOutsideRowsHidesAndWritesNothing();
    void everyLowNumberTakenOffersHigherOnes();
    void closingWithoutPickKeepsTheCell_data();
    void closingWithoutPickKeepsTheCell();
    void anotherCellTakesTheEditor();
    void typedNumberIsTaken_data();
    void typedNumberIsTaken();
    void sharedTxGroupIsAsked_data();
    void sharedTxGroupIsAsked();
    void choiceGoesToEverySelectedRow_data();
    void choiceGoesToEverySelectedRow();
    void openListIsShortAndScrolls();
    void editedRowStaysCurrent();
    void keysOpenTheCurrentCell_data();
    void keysOpenTheCurrentCell();
    void tabAndArrowsMoveBetweenCells_data();
    void tabAndArrowsMoveBetweenCells();
    void escapeStaysWithTheEditor();
    void nameIsLimitedInBytes_data();
    void nameIsLimitedInBytes();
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

    // Row 1 holds 2 and the other boxes hold 1 and 5. A Tx is offered the numbers no other Tx
    // uses, so 1 and 5 are missing and the hundred entries reach up to 101.
    QTest::newRow("Tx: a hundred free numbers, own number preselected")
        << true << QList<int>{1, 2, 5} << 1 << 2 << numbersWithout({1, 5}) << "2"
        << ""
        << "2";
    QTest::newRow("Tx: pick a free number")
        << true << QList<int>{1, 2, 5} << 1 << 2 << numbersWithout({1, 5}) << "2"
        << "7"
        << "7";
    // The other Tx uses 3 as well, so it is not free, yet it is offered because the cell holds it.
    // Without it the list would have nothing to preselect.
    QTest::newRow("Tx: a shared number is offered as the cell's own and kept")
        << true << QList<int>{3, 3} << 0 << 2 << numbersWithout({3}, {3}) << "3"
        << ""
        << "3";
    // The free numbers are 0 to 100 without 4, and the cell's own 150 follows as entry 101.
    QTest::newRow("Tx: a number above 99 is offered and kept")
        << true << QList<int>{150, 4} << 0 << 2 << numbersWithout({4}, {150}) << "150"
        << ""
        << "150";
    // Receivers may share a group, so 1 and 5 stay in the list, and picking the 5 of another row
    // asks nothing.
    QTest::newRow("Rx group: 0 to 99, also those of other rows")
        << false << QList<int>{1, 2, 5} << 1 << 2 << numbersWithout({}) << "2"
        << "5"
        << "5";
    QTest::newRow("Rx group above 99: offered after 99")
        << false << QList<int>{1, 300} << 1 << 2 << numbersWithout({}, {300}) << "300"
        << "99"
        << "99";
    // Column 0 is the device id. The third box has id 3, whatever its group.
    QTest::newRow("Rx device id: 0 to 99")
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
    // Just the list under test gets boxes; the other one stays empty.
    EditedPage p(tx ? groups : QList<int>{}, tx ? QList<int>{} : groups);
    // The drop-down is made by the first click on an editable cell, not together with the page.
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
    // Because the cell is empty while the list is open, the wait for the written text below proves
    // that closing put a number back, also where it is the old one.
    QCOMPARE(p.cell(tx, row, column), QString());

    closeDropDown(combo, choice);
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(tx, row, column), written, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    for (int other = 0; other < p.list(tx)->rowCount(); ++other) {
        // The expected texts are the groups even in the device id row. That holds because the two
        // other boxes there have ids 1 and 2 and also groups 1 and 2.
        if (other != row) QCOMPARE(p.cell(tx, other, column), QString::number(groups[other]));
    }
}

void TestListEditing::nameColumnOpensNoDropDown() {
    // Both lists have boxes, so that the clicks on column 1, the name, hit real rows.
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
    // A finished edit of row 1 leaves behind a hidden drop-down whose last choice was 9. That is
    // what a stray write would put into the new row 1.
    closeDropDown(combo, "9");
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(true, 1, 2), QString("9"), 2000);

    // The list is rebuilt: row 1 is now another box's row, which a stray write would change.
    p.fake.registry().clear();
    addBox(p.fake.registry(), {1, "Other", 4, 1, 7, 7});
    addBox(p.fake.registry(), {1, "Another", 6, 2, 8, 8});
    p.page.refresh();
    // Brings the editor back without a click on a cell, so it is visible while no edit is going
    // on.
    combo->show();
    // Five pixels above the lower edge of the viewport, well below the two rows.
    const QPoint belowRows(10, p.list(true)->viewport()->height() - 5);
    QTest::mouseClick(p.list(true)->viewport(), Qt::LeftButton, {}, belowRows);
    // Checked without waiting: the click itself has to hide the drop-down.
    QVERIFY(!combo->isVisible());
    QCOMPARE(columnTexts(p.list(true), 2), (QStringList{"4", "6"}));
}

void TestListEditing::everyLowNumberTakenOffersHigherOnes() {
    QList<int> groups;
    for (int n = 0; n < 100; ++n) groups << n;
    // The 101st box shares 42 with an earlier one, so its own number has to be added to the free
    // ones, which start at 100.
    groups << 42;
    EditedPage p(groups, {});
    const int last = static_cast<int>(groups.size()) - 1;
    // The click needs the cell inside the viewport, and the last of 101 rows is not there at
    // first.
    txListOf(&p.page)->scrollToBottom();
    QComboBox* combo = p.openNumbers(true, last, 2);
    QList<int> low;
    for (int n = 0; n < 100; ++n) low << n;
    // Expected are 42 and then 100 to 199.
    QCOMPARE(comboTexts(combo), numbersWithout(low, {42}));
    QCOMPARE(combo->currentText(), QString("42"));
    closeDropDown(combo, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    QCOMPARE(p.cell(true, last, 2), QString("42"));
}

void TestListEditing::closingWithoutPickKeepsTheCell_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QList<int>>("groups");
    QTest::addColumn<CloseWay>("way");
    // Row 0 is the one edited. Its 150 lies outside 0 to 99, and in the shared lists its 3 is
    // taken by row 1 as well, so in both cases the cell's own number is a special entry that must
    // survive closing.
    const QList<int> large{150, 4};
    const QList<int> shared{3, 3};
    for (bool tx : {true, false}) {
        const char* kind = tx ? "Tx" : "Rx";
        QTest::addRow("%s above 99, Escape", kind) << tx << large << CloseWay::Escape;
        QTest::addRow("%s above 99, click outside", kind)
            << tx << large << CloseWay::ClickOutsideTheList;
        QTest::addRow("%s above 99, list hidden", kind) << tx << large << CloseWay::ListHidden;
        QTest::addRow("%s shared, Escape", kind) << tx << shared << CloseWay::Escape;
        QTest::addRow("%s shared, click outside", kind)
            << tx << shared << CloseWay::ClickOutsideTheList;
    }
}

void TestListEditing::closingWithoutPickKeepsTheCell() {
    QFETCH(bool, tx);
    QFETCH(QList<int>, groups);
    QFETCH(CloseWay, way);
    EditedPage p(tx ? groups : QList<int>{}, tx ? QList<int>{} : groups);
    // Taken before the list opens, because the edited cell is empty from then on.
    const QStringList before = columnTexts(p.list(tx), COL_GROUP_ID);
    QComboBox* combo = p.openNumbers(tx, 0, COL_GROUP_ID);
    QVERIFY(combo != nullptr);
    // The view sits inside a popup window of its own; the click outside and the hiding are aimed
    // at that window.
    QWidget* popup = combo->view()->window();
    switch (way) {
        case CloseWay::Escape:
            QTest::keyClick(combo->view(), Qt::Key_Escape);
            break;
        case CloseWay::ClickOutsideTheList:
            // The position is relative to the popup, so negative coordinates lie above and to the
            // left of it. An open popup gets such clicks as well.
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -20));
            break;
        case CloseWay::ListHidden:  // as when the window loses the focus
            popup->hide();
            break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    QCOMPARE(columnTexts(p.list(tx), COL_GROUP_ID), before);
}

void TestListEditing::anotherCellTakesTheEditor() {
    EditedPage p({}, {1, 2});
    QComboBox* combo = p.openNumbers(false, 0, COL_GROUP_ID);
    // The click reaches the list while the first list is still open.
    combo = p.openNumbers(false, 1, COL_GROUP_ID);
    // The edit given up has put the 1 back, while the cell now edited is empty.
    QCOMPARE(p.cell(false, 0, COL_GROUP_ID), QString("1"));
    QCOMPARE(p.cell(false, 1, COL_GROUP_ID), QString());
    QCOMPARE(combo->currentText(), QString("2"));
    // The first list's late closing report leaves the second one working.
    QCoreApplication::sendPostedEvents();
    QVERIFY(combo->view()->isVisible());
    // A full edit shows that the choice goes to row 1 and that row 0 keeps its 1.
    QTest::keyClicks(combo->view(), "7");
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(columnTexts(p.list(false), COL_GROUP_ID), (QStringList{"1", "7"}),
                              2000);
}

void TestListEditing::typedNumberIsTaken_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");        // what the field shows before Enter
    QTest::addColumn<QString>("highlighted");  // the list entry highlighted, empty for none

    struct Row {
        const char* name;
        bool tx;
        int column;
        const char* typed;
        const char* field;
        const char* highlighted;
    };
    const Row rows[] = {
        {"one digit: that number, not the next one starting with it", true, 2, "2", "2", "2"},
        {"two digits", true, 2, "25", "25", "25"},
        {"a number the list does not offer", true, 2, "150", "150", ""},
        {"a large group id", true, 2, "4000", "4000", ""},
        {"above 65535: the last digit is refused", false, 2, "70000", "7000", ""},
        {"letters and signs are refused", false, 2, "a-7.", "7", "7"},
        {"Rx device id above 255: the last digit is refused", false, 0, "300", "30", "30"},
        {"leading zeros are dropped", false, 2, "007", "007", ""},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.tx << row.column << QString(row.typed) << QString(row.field)
                                << QString(row.highlighted);
    }
}

void TestListEditing::typedNumberIsTaken() {
    QFETCH(bool, tx);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, highlighted);
    // The edited row holds 10, so a search from the current entry would find 20 for "2".
    EditedPage p(tx ? QList<int>{10, 50} : QList<int>{}, tx ? QList<int>{} : QList<int>{10, 50});
    // The boxes count their ids from 1, so the cell is set to 10 by hand to give the device id
    // column the same start as the group column.
    if (!tx) p.list(false)->item(0, COL_DEVICE_ID)->setText("10");
    QComboBox* combo = p.openNumbers(tx, 0, column);
    QVERIFY(combo != nullptr);
    QTest::keyClicks(combo->view(), typed);
    QCOMPARE(combo->currentText(), field);
    QCOMPARE(combo->view()->currentIndex().data().toString(), highlighted);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    // Going through a number drops leading zeros, which turns the "007" of the field into the "7"
    // expected in the cell.
    QCOMPARE(p.cell(tx, 0, column), QString::number(field.toInt()));

    // Backspace takes back a typed digit.
    combo = p.openNumbers(tx, 0, column);
    QTest::keyClicks(combo->view(), "12");
    QTest::keyClick(combo->view(), Qt::Key_Backspace);
    QTest::keyClicks(combo->view(), "3");
    // The Enter of the number pad, where the first edit used Return; both must take the number.
    QTest::keyClick(combo->view(), Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(tx, 0, column), QString("13"), 2000);
}

void TestListEditing::sharedTxGroupIsAsked_data() {
    QTest::addColumn<bool>("typed");  // typed, or picked from the list
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<QString>("written");
    QTest::newRow("typed, OK") << true << true << "7";
    QTest::newRow("typed, Cancel") << true << false << "3";
    // Row 2 also holds 3, but the cell does not change, so there is nothing to confirm. No dialog
    // opens, and pressOk plays no part in this row.
    QTest::newRow("the cell's own shared number picked again: nothing to ask")
        << false << true << "3";
}

void TestListEditing::sharedTxGroupIsAsked() {
    QFETCH(bool, typed);
    QFETCH(bool, pressOk);
    QFETCH(QString, written);
    // Row 0 has the group that gets typed, row 1 is edited, and row 2 shares the old group of row
    // 1.
    EditedPage p({7, 3, 3}, {});
    // The question has to name the box as the list shows it, so the name in the cell is changed to
    // one that differs from the registry's.
    p.list(true)->item(0, COL_NAME)->setText("Camera 2");
    QComboBox* combo = p.openNumbers(true, 1, COL_GROUP_ID);
    QString asked;
    if (typed) {
        ModalScript script({[&](QWidget* dialog) {
            asked = dialog->findChild<QLabel*>("messageLabel")->text();
            QTest::mouseClick(
                dialog->findChild<QPushButton*>(pressOk ? "okButton" : "cancelButton"),
                Qt::LeftButton);
        }});
        QTest::keyClicks(combo->view(), "7");
        QTest::keyClick(combo->view(), Qt::Key_Return);
        // The wait is inside the block on purpose: the script has to live until the question has
        // been answered.
        QTRY_COMPARE_WITH_TIMEOUT(asked,
                                  QString("Tx \"Camera 2\" already uses group 7. Two "
                                          "transmitters on one group show on the same "
                                          "receivers. Use 7 anyway?"),
                                  5000);
    } else {
        closeDropDown(combo, "3");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    // After Cancel the cell gets back its 3; it must not stay empty.
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(true, 1, COL_GROUP_ID), written, 2000);
    // The other Tx on group 3 is not touched by either answer.
    QCOMPARE(columnTexts(p.list(true), COL_GROUP_ID).mid(2), QStringList{"3"});
    // Nothing was asked when the cell got its own number back.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestListEditing::choiceGoesToEverySelectedRow_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("asked");  // empty: no question
    // Rows 0 and 2 are selected and row 2 is edited, so both get the 9, and row 1 between them
    // keeps its 2.
    QTest::newRow("Rx group") << false << 2 << QStringList{"9", "2", "9"} << "";
    QTest::newRow("Rx device id") << false << 0 << QStringList{"9", "5", "9"} << "";
    // No Tx uses 9 yet. The question is due because the choice itself would put two transmitters
    // on that group.
    QTest::newRow("Tx group: the selected Tx would share it")
        << true << 2 << QStringList{"9", "2", "9"}
        << "The 2 selected Tx would all use group 9. Two transmitters on one group show on the "
           "same receivers. Use 9 anyway?";
}

void TestListEditing::choiceGoesToEverySelectedRow() {
    QFETCH(bool, tx);
    QFETCH(int, column);
    QFETCH(QStringList, written);
    QFETCH(QString, asked);
    EditedPage p(tx ? QList<int>{1, 2, 3} : QList<int>{}, tx ? QList<int>{} : QList<int>{1, 2, 3});
    // Gives the unselected row an id unlike the typed one and unlike the 2 it started with, so the
    // column shows plainly that this row was left alone.
    if (!tx) p.list(false)->item(1, COL_DEVICE_ID)->setText("5");
    DeviceList* list = p.list(tx);
    // Needed for the Ctrl+click below, which adds a row to the selection instead of replacing it.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 0, COL_NAME));
    // One click does two things: it adds row 2 to the selection and opens the number list of its
    // cell.
    QComboBox* combo = p.openNumbers(tx, 2, column, Qt::ControlModifier);
    QCOMPARE(selectedRows(list), (QList<int>{0, 2}));
    // A question where none is due would show in question.
    QString question;
    // Set up for the Rx rows too, so that an unexpected question is answered and recorded instead
    // of blocking the test.
    ModalScript script({[&](QWidget* dialog) {
        question = dialog->findChild<QLabel*>("messageLabel")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    }});
    QTest::keyClicks(combo->view(), "9");
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(columnTexts(list, column), written, 5000);
    QCOMPARE(question, asked);
    // The same rows stay selected, so a second choice would go to them again.
    QCOMPARE(selectedRows(list), (QList<int>{0, 2}));
}

void TestListEditing::openListIsShortAndScrolls() {
    EditedPage p({}, {1, 2});
    QComboBox* combo = p.openNumbers(false, 0, COL_GROUP_ID);
    QAbstractItemView* view = combo->view();
    // The limits are counted in rows of this height, which keeps the test independent of font and
    // style.
    const int rowHeight = view->sizeHintForRow(0);
    QVERIFY(rowHeight > 0);
    // At most 15 entries plus the frame above and below. With the lower limit of 10, the hundred
    // entries of an Rx group cannot fit.
    QVERIFY2(view->height() <= 15 * rowHeight + 2 * view->frameWidth(),
             qPrintable(QString("%1 px for rows of %2 px").arg(view->height()).arg(rowHeight)));
    QVERIFY(view->height() >= 10 * rowHeight);
    // A scroll range above 0 means that the entries out of sight can be reached.
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QTest::keyClick(view, Qt::Key_Escape);
}

void TestListEditing::editedRowStaysCurrent() {
    EditedPage p({}, {1, 2, 3});
    DeviceList* list = p.list(false);
    QComboBox* combo = p.openNumbers(false, 1, COL_GROUP_ID);
    closeDropDown(combo, "5");
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(false, 1, COL_GROUP_ID), QString("5"), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(list->currentIndex().column(), COL_GROUP_ID);
    QCOMPARE(selectedRows(list), QList<int>{1});
    // The focus must return to the list; left with the hidden editor, the keys of the operator
    // would go nowhere.
    QCOMPARE(list->window()->focusWidget(), list);

    // The keyboard goes on from there: the next row's cell opens with F2 after Down.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 2000);
    QCOMPARE(combo->currentText(), QString("3"));
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    QCOMPARE(columnTexts(list, COL_GROUP_ID), (QStringList{"1", "5", "3"}));
}

void TestListEditing::keysOpenTheCurrentCell_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<int>("key");
    for (bool tx : {true, false}) {
        QTest::addRow("%s F2", tx ? "Tx" : "Rx") << tx << int(Qt::Key_F2);
        QTest::addRow("%s Enter", tx ? "Tx" : "Rx") << tx << int(Qt::Key_Return);
        QTest::addRow("%s Space", tx ? "Tx" : "Rx") << tx << int(Qt::Key_Space);
    }
}

void TestListEditing::keysOpenTheCurrentCell() {
    QFETCH(bool, tx);
    QFETCH(int, key);
    // Both lists have the same groups, so one set of expected texts serves Tx and Rx. Row 1 holds
    // 6, and the 8 typed later is free, so a Tx asks nothing.
    EditedPage p({4, 6}, {4, 6});
    DeviceList* list = p.list(tx);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 1, COL_NAME));

    // On the name: the Change Name dialog.
    QString title;
    // Reads the title and leaves the dialog with Escape, so the name stays and the list can take
    // the keys that follow.
    ModalScript script({[&](QWidget* dialog) {
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
    }});
    QTest::keyClick(list, Qt::Key(key));
    QTRY_COMPARE_WITH_TIMEOUT(title, QString("Change Name"), 5000);

    // One cell to the right: the number list of the group id.
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(list->currentIndex().column(), COL_GROUP_ID);
    // The same key as on the name; the current column decides whether it opens the dialog or the
    // number list.
    QTest::keyClick(list, Qt::Key(key));
    QComboBox* combo = p.dropDown(tx);
    QVERIFY(combo != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 2000);
    QCOMPARE(combo->currentText(), QString("6"));
    QTest::keyClicks(combo->view(), "8");
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(p.cell(tx, 1, COL_GROUP_ID), QString("8"), 2000);
}

void TestListEditing::tabAndArrowsMoveBetweenCells_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QPoint>("cell");  // (column, row) reached from the name of row 0
    QTest::newRow("Tx Tab") << true << QList<int>{Qt::Key_Tab} << QPoint(2, 0);
    // In the Tx list the device id is hidden, so the cell after the group of row 0 is the name of
    // row 1, (1, 1).
    QTest::newRow("Tx Tab Tab: next row, past the hidden id")
        << true << QList<int>{Qt::Key_Tab, Qt::Key_Tab} << QPoint(1, 1);
    QTest::newRow("Tx Right Down")
        << true << QList<int>{Qt::Key_Right, Qt::Key_Down} << QPoint(2, 1);
    QTest::newRow("Tx Left stays off the hidden id")
        << true << QList<int>{Qt::Key_Left} << QPoint(1, 0);
    // The Rx list shows the device id, so there the second Tab lands on column 0 of the next row.
    QTest::newRow("Rx Tab Tab: next row's id")
        << false << QList<int>{Qt::Key_Tab, Qt::Key_Tab} << QPoint(0, 1);
    QTest::newRow("Rx Left") << false << QList<int>{Qt::Key_Left} << QPoint(0, 0);
}

void TestListEditing::tabAndArrowsMoveBetweenCells() {
    QFETCH(bool, tx);
    QFETCH(QList<int>, keys);
    QFETCH(QPoint, cell);
    EditedPage p({4, 6}, {4, 6});
    DeviceList* list = p.list(tx);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 0, COL_NAME));
    for (int key : keys) QTest::keyClick(list, Qt::Key(key));
    QCOMPARE(list->currentIndex().column(), cell.x());
    QCOMPARE(list->currentIndex().row(), cell.y());
    // The selection moves along with the current cell and does not stay on the row clicked first.
    QCOMPARE(selectedRows(list), QList<int>{cell.y()});
}

void TestListEditing::escapeStaysWithTheEditor() {
    EditedPage p({}, {1, 2});
    // It watches the page, the place where an Escape ends up that the editor does not keep for
    // itself.
    KeyCounter escapes(&p.page, Qt::Key_Escape);
    QComboBox* combo = p.openNumbers(false, 0, COL_GROUP_ID);
    // The key lands on the editor's field, as when the list has just closed.
    QTest::keyClick(combo, Qt::Key_Escape);
    // The second Escape goes to the list and closes it; the page must not see this one either.
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->isVisible(), 2000);
    QCOMPARE(escapes.count(), 0);
    QCOMPARE(p.cell(false, 0, COL_GROUP_ID), QString("1"));
}

void TestListEditing::nameIsLimitedInBytes_data() {
    QTest::addColumn<QString>("before");  // the cell's name when the dialog opens
    QTest::addColumn<QString>("typed");   // typed after the selected name, or pasted with '\t'
    QTest::addColumn<QString>("shownAtOpen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("size");
    const QString e = QString::fromUtf8("\xc3\xa9");  // two bytes
    // The limit counts UTF-8 bytes, not letters: 16 letters of two bytes fill the 32, and the
    // other 16 are refused.
    QTest::newRow("32 two-byte letters typed: 16 fit")
        << "Tx 1" << e.repeated(32) << "Tx 1" << e.repeated(16) << "32 of 32 bytes";
    // After 31 bytes a two-byte letter would make 33 and is refused; the b typed after it makes
    // exactly 32.
    QTest::newRow("a two-byte letter does not fit in the last byte, a one-byte one does")
        << "Tx 1" << QString("a").repeated(31) + e + "b"
        << "Tx 1" << QString("a").repeated(31) + "b"
        << "32 of 32 bytes";
    // The paste would add 40 bytes to the 4 already there. It is refused as a whole and not cut to
    // what would fit.
    QTest::newRow("a long name pasted is refused") << "Tx 1"
                                                   << "\t" + e.repeated(20) << "Tx 1"
                                                   << "Tx 1"
                                                   << "4 of 32 bytes";
    // A name of 40 bytes is already in the cell. The dialog shows its first 16 letters, and OK
    // writes this shorter name back.
    QTest::newRow("a long name from a mode is shown cut")
        << e.repeated(20) << "" << e.repeated(16) << e.repeated(16) << "32 of 32 bytes";
    QTest::newRow("short name") << "Tx 1"
                                << "Cam"
                                << "Tx 1"
                                << "Cam"
                                << "3 of 32 bytes";
}

void TestListEditing::nameIsLimitedInBytes() {
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, shownAtOpen);
    QFETCH(QString, name);
    QFETCH(QString, size);
    EditedPage p({1}, {});
    // Writing to the cell goes round the limit of the dialog, which is how a name that is too long
    // gets there.
    p.list(true)->item(0, COL_NAME)->setText(before);
    QString opened, sizeShown;
    ModalScript script({[&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("nameEdit");
        opened = edit->text();
        if (typed.startsWith('\t')) {
            QApplication::clipboard()->setText(typed.mid(1));
            // End drops the selection and puts the cursor behind the name, so the paste is added
            // to it instead of replacing it.
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keySequence(edit, QKeySequence::Paste);
        } else {
            typeText(edit, typed);
        }
        auto* label = dialog->findChild<QLabel*>("nameSizeLabel");
        // A label that is missing or hidden gives an empty text, so the comparison after the
        // dialog fails with a clear message.
        sizeShown = label != nullptr && label->isVisible() ? label->text() : QString();
        QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    }});
    QTest::mouseDClick(p.list(true)->viewport(), Qt::LeftButton, {},
                       cellCentre(p.list(true), 0, COL_NAME));
    // No wait is needed here: the dialog runs and is closed within the double-click.
    QCOMPARE(opened, shownAtOpen);
    QCOMPARE(sizeShown, size);
    QCOMPARE(p.cell(true, 0, COL_NAME), name);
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
    // Read from the list, since the Rx box is number 2 here and is called "Rx 2".
    const QString before = p.cell(tx, 0, 1);
    QString opened;
    ModalScript script({[&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("nameEdit");
        opened = edit->text();
        // The dialog opens with the name selected, so the typed text replaces it.
        QTest::keyClicks(edit, typed);
        QTest::mouseClick(dialog->findChild<QPushButton*>(pressOk ? "okButton" : "cancelButton"),
                          Qt::LeftButton);
    }});
    QTest::mouseDClick(p.list(tx)->viewport(), Qt::LeftButton, {}, cellCentre(p.list(tx), 0, 1));
    QCOMPARE(opened, before);
    QCOMPARE(p.cell(tx, 0, 1), shown);
}

void TestListEditing::listRowsAdapter() {
    EditedPage p({7}, {});
    // The adapter works on the list of the page itself, so a row added through one shows up in the
    // other.
    ListRows rows(txListOf(&p.page));
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.cell(0, COL_GROUP_ID), std::string("7"));
    // The texts are in column order: device id, name, group id, MAC. The name is UTF-8 and must
    // come out of the list and of the adapter unchanged.
    rows.appendRow({"3", "Caf\xc3\xa9", "8", "001EC04A0102"});
    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(p.cell(true, 1, COL_NAME), QString::fromUtf8("Caf\xc3\xa9"));
    QCOMPARE(rows.cell(1, COL_NAME), std::string("Caf\xc3\xa9"));
    QCOMPARE(rows.cell(1, COL_MAC), std::string("001EC04A0102"));
    rows.clearRows();
    QCOMPARE(rows.rowCount(), 0);
    // Clearing takes away the rows and leaves the columns in place.
    QCOMPARE(txListOf(&p.page)->columnCount(), int(kDeviceListColumns));
}

void TestListEditing::eventsLogTheirLines_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<ListEvent>("event");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("notLogged");
    // A click logs the same line for both lists. The text that must be absent is the common start
    // of both double-click lines, so it rules out either of them.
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
    // Set up before the event, so that the line is caught as it is logged.
    DiagCapture diag(p.fake.log());
    switch (event) {
        case ListEvent::Click:
            p.click(tx, 0, COL_NAME);
            break;
        case ListEvent::DoubleClick: {
            // The Change Name dialog it opens is closed with Escape.
            ModalScript script;
            // The script is limited to this case by its braces and has to be alive while the
            // double-click runs.
            QTest::mouseDClick(p.list(tx)->viewport(), Qt::LeftButton, {},
                               cellCentre(p.list(tx), 0, COL_NAME));
            break;
        }
        case ListEvent::ListClosed:
            p.click(tx, 0, COL_GROUP_ID);
            QTRY_VERIFY_WITH_TIMEOUT(p.dropDown(tx)->view()->isVisible(), 2000);
            // Closed without a choice, since the line belongs to the closing and not to a written
            // number.
            closeDropDown(p.dropDown(tx), QString());
            break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(diag.contains(logged.toStdString()), 2000);
    // Checked after the wait, so a line of the wrong list has had the same time to appear.
    QVERIFY(!diag.contains(notLogged.toStdString()));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestListEditing)
#include "test_list_editing.moc"
