/*
 * Drives the scan page's mode combo, its lists and the update warning through real widgets. A case
 * puts modes or broken XML into a ModeFolder, builds the page or window over a fake registry,
 * picks a combo entry and compares what the Tx and Rx lists then show. Message boxes block the
 * code that opens them, so the ModalScript holding the button presses has to exist before the
 * action, and what it saw is compared afterwards. The last two cases need no mode: they check how
 * failed commands are worded and that a long text fits its dialog.
 */
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "page_suites.h"
#include "gui/commit_edits.h"
#include "gui/device_list.h"
#include "gui/drop_down_combo.h"
#include "gui/main_window.h"
#include "gui/message_dialogs.h"
#include "gui/mode_editor_page.h"
#include "gui/scan_page.h"
#include "modal_script.h"
#include "mode_fixture.h"
#include "support/fake_boxes.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

// The cells stand in the order of the list's first four columns; the third is the group id, the
// last the MAC. The names differ from the registry's "Camera A" and "Camera B", so a list that
// shows "Cam L" was filled from the mode and not from the scan.
const std::vector<DeviceRow> kLobbyTx = {{"4", "Cam L", "5", "001EC04A0101"},
                                         {"6", "Absent", "5", "001EC04A01FF"}};
const std::vector<DeviceRow> kLobbyRx = {{"2", "Scr L", "5", "001EC04A0011"}};

// A shown scan page on a registry of two transmitters and a receiver. Made after the test's
// ModeFolder: the page's mode file is the folder's.
struct ShownScanPage {
    // The boxes go into the registry before refresh(), which fills the lists from it. Both members
    // are already built when this body runs.
    ShownScanPage() {
        addModeBoxes(fake.registry());
        page.resize(page.sizeHint());
        page.show();
        page.refresh();
    }
    DropDownComboBox* combo() const { return page.findChild<DropDownComboBox*>("modeCombo"); }
    QString caption(const char* group) const { return page.findChild<QGroupBox*>(group)->title(); }
    // Declared before the page, which is built on its context: members are built in this order and
    // destroyed in reverse, so the context outlives the page.
    TestConsole fake{[](int, int) {}};
    ScanPage page{fake.context()};
};

// Joins columns 0 to 3, the ones a DeviceRow holds, so that a shown list can be compared with the
// rows it came from, as in "4|Cam L|5|001EC04A0101". Every one of those cells needs an item, as
// item() returns null for an unset one.
QStringList rowTexts(const DeviceList* list) {
    QStringList rows;
    for (int row = 0; row < list->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column) cells << list->item(row, column)->text();
        rows << cells.join('|');
    }
    return rows;
}

QStringList rowTexts(const std::vector<DeviceRow>& rows) {
    QStringList texts;
    for (const DeviceRow& row : rows) {
        QStringList cells;
        for (const std::string& cell : row) cells << QString::fromStdString(cell);
        texts << cells.join('|');
    }
    return texts;
}

// Builds a group id command that got no reply and whose effect is unknown. The number n is name
// suffix, group id and last MAC byte at once, so each n gives a line of its own: 10 gives "Screen
// 10" with MAC 001EC04A000A. Values above 255 would wrap in the MAC.
IdentityCommand failedGroup(int n) {
    IdentityCommand command;
    command.kind = BoxKind::Rx;
    command.mac = {0x00, 0x1E, 0xC0, 0x4A, 0x00, static_cast<uint8_t>(n)};
    command.boxName = "Screen " + std::to_string(n);
    command.field = IdentityField::GroupId;
    command.value = n;
    command.text = std::to_string(n);
    command.result = DeviceStatus::NoReply;
    command.fate = ChangeFate::Unknown;
    return command;
}

// Boxes that acknowledge every command addressed by MAC, in place of the network; each
// command is read as "<code> <MAC>". The worker's thread sends, the test reads afterwards.
class AckingBoxes : public FakeBoxes {
public:
    // The default answer covers any request without a scripted reply, so a case needs no script
    // per command.
    AckingBoxes() { otherwise(reply({0})); }
    // Every command so far, in the order they came.
    QStringList sent() const {
        QStringList lines;
        for (const Request& r : requests()) {
            // Six bytes are read whatever the payload's size, so this suits only commands that
            // begin with the MAC. A command with code 80 to Camera B reads "80 001EC04A0102".
            const QByteArray mac(reinterpret_cast<const char*>(r.payload.data()), 6);
            lines << QString("%1 %2").arg(r.code).arg(QString(mac.toHex().toUpper()));
        }
        return lines;
    }
};

}  // namespace

class TestModeSelect : public QObject {
    Q_OBJECT
private slots:
    void comboIsSorted_data();
    void comboIsSorted();
    void choosingAModeFillsTheLists();
    void badModeRowsAreShownAndNotSent();
    void modeGoneWhenChosen_data();
    void modeGoneWhenChosen();
    void unreadableFileIsReportedOnce();
    void updateWarningListsTheFailures_data();
    void updateWarningListsTheFailures();
    void longWarningIsNotCutOff();
};

void TestModeSelect::comboIsSorted_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("alphabetical") << QStringList{"Lobby", "Bar", "Atrium"}
                                  << QStringList{"Atrium", "Bar", "Lobby"};
    // A plain comparison by character code would put the capitals first: Bar, Zoo, atrium, lobby.
    QTest::newRow("letter case does not decide") << QStringList{"lobby", "Bar", "atrium", "Zoo"}
                                                 << QStringList{"atrium", "Bar", "lobby", "Zoo"};
    QTest::newRow("no mode file") << QStringList{} << QStringList{};
}

void TestModeSelect::comboIsSorted() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, listed);
    ModeFolder folder;
    // The modes are stored before the page is made, so that they are there when it fills its
    // combo.
    for (const QString& name : stored) folder.add(name.toStdString(), kLobbyTx, {});
    ShownScanPage p;
    QCOMPARE(comboEntries(p.combo()), listed);
    // An index of -1 means that no entry is chosen: filling the combo must not pick the first
    // mode.
    QCOMPARE(p.combo()->currentIndex(), -1);
}

void TestModeSelect::choosingAModeFillsTheLists() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    folder.add("Bar", {}, {});
    ShownScanPage p;
    // The script has no steps. The check at the end that it saw nothing proves that neither
    // choosing a mode nor refreshing opened a message box.
    ModalScript script;

    chooseComboEntry(p.combo(), "Lobby");
    QCOMPARE(rowTexts(txListOf(&p.page)), rowTexts(kLobbyTx));
    QCOMPARE(rowTexts(rxListOf(&p.page)), rowTexts(kLobbyRx));
    // The captions keep counting what the scan found.
    QCOMPARE(p.caption("txGroup"), QString("Tx Device: 2"));
    QCOMPARE(p.caption("rxGroup"), QString("Rx Device: 1"));

    // Closing the list without a choice reads the shown mode again: edits are dropped.
    txListOf(&p.page)->item(0, 2)->setText("9");
    chooseComboEntry(p.combo(), "");
    // The first row's group id reads "5" again instead of the "9" typed above.
    QCOMPARE(rowTexts(txListOf(&p.page)), rowTexts(kLobbyTx));

    // A refresh shows the registry again, with no mode chosen.
    p.page.refresh();
    QCOMPARE(columnTexts(txListOf(&p.page), 1), (QStringList{"Camera A", "Camera B"}));
    QCOMPARE(p.combo()->currentIndex(), -1);
    QCOMPARE(script.seen(), QStringList{});
}

void TestModeSelect::badModeRowsAreShownAndNotSent() {
    ModeFolder folder;
    // A mode edited by hand: a group id out of range, a box's name erased, a box not on the LAN.
    folder.add("Broken",
               {{"1", "Camera A", "70000", "001EC04A0101"}, {"2", "Camera B", "3", "001EC04A0102"}},
               {{"1", "", "3", "001EC04A0011"}, {"5", "Ghost", "3", "001EC04A00FF"}});
    // Declared before the console that is handed its address, so it is destroyed after it.
    AckingBoxes boxes;
    TestConsole fake([](int, int) {}, &boxes);
    addBox(fake.registry(), {1, "Camera A", 1, 1, 0x01, 1});
    // Camera B starts in group 2 and the mode asks for group 3, with the same name and device id.
    // That leaves exactly one change to send for this row.
    addBox(fake.registry(), {1, "Camera B", 2, 2, 0x02, 2});
    addBox(fake.registry(), {0, "Screen 1", 1, 1, 0x11, 11});
    ScanPage page(fake.context());
    page.show();
    page.refresh();

    chooseComboEntry(page.findChild<DropDownComboBox*>("modeCombo"), "Broken");
    const DeviceList* tx = txListOf(&page);
    const DeviceList* rx = rxListOf(&page);
    // Bad rows stay in the list with the reason in the flags column, so the operator can see and
    // correct them.
    QCOMPARE(tx->item(0, COL_FLAGS)->text(),
             QString("bad value: group id \"70000\" is not a number from 0 to 65535"));
    QCOMPARE(rx->item(0, COL_FLAGS)->text(), QString("blank name"));
    QCOMPARE(rx->item(1, COL_FLAGS)->text(), QString("not found by the last scan"));

    ModalScript script({pressButton("okButton")});
    // The spy is connected before the click, so the signal cannot be missed. Waiting for it also
    // makes it right to read the boxes' requests below, which the worker's thread adds.
    QSignalSpy finished(&page, &ScanPage::updateFinished);
    QTest::mouseClick(page.findChild<QPushButton*>("updateButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Only the row that can be sent as it stands goes out: Camera B to group 3.
    QCOMPARE(boxes.sent(), QStringList{"80 001EC04A0102"});
    // The warning names only rows whose values cannot be sent. "Ghost" has proper values but no
    // box, so it appears in the summary label alone.
    QCOMPARE(script.seen(),
             QStringList{"warning: These rows were not sent (a value cannot go to a box):\n"
                         "Tx row 1 \"Camera A\" (001EC04A0101): group id \"70000\" is not a "
                         "number from 0 to 65535\n"
                         "Rx row 1 \"\" (001EC04A0011): name is empty"});
    // The three counts cover the mode's four rows: Camera B applied, Camera A and the unnamed Rx
    // bad, Ghost not found.
    QCOMPARE(page.findChild<QLabel*>("updateSummaryLabel")->text(),
             QString("Update: 1 applied, 2 rows with bad values, 1 box not found by the last "
                     "scan.\n"
                     "Bad values: Tx row 1 \"Camera A\" (001EC04A0101): group id \"70000\" is "
                     "not a number from 0 to 65535; Rx row 1 \"\" (001EC04A0011): name is empty\n"
                     "Not found: Rx \"Ghost\" (001EC04A00FF)"));

    // A new scan shows the boxes again (this one finds none): the combo no longer names the
    // mode.
    QCOMPARE(page.findChild<DropDownComboBox*>("modeCombo")->currentText(), QString("Broken"));
    QCOMPARE(scanAndWait(page), (ListedBoxes{0, 0}));
    QCOMPARE(page.findChild<DropDownComboBox*>("modeCombo")->currentIndex(), -1);
}

void TestModeSelect::modeGoneWhenChosen_data() {
    QTest::addColumn<bool>("fileBroken");
    QTest::addColumn<int>("warnings");
    QTest::newRow("removed meanwhile: empty lists") << false << 0;
    QTest::newRow("file broken meanwhile: empty lists and a warning") << true << 1;
}

// The page is built while the file still holds both modes, so its combo goes on offering "Lobby"
// after the mode or the file is spoiled. The choice has to read the file again, and leave both
// lists empty if the mode cannot be had.
void TestModeSelect::modeGoneWhenChosen() {
    QFETCH(bool, fileBroken);
    QFETCH(int, warnings);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    folder.add("Bar", {}, {});
    ShownScanPage p;
    if (fileBroken) {
        QFile file(QString::fromStdString(folder.file()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text stops inside a tag, so no XML parser can accept it. The file object closes at
        // the end of this block, which writes the text out before the mode is chosen.
        file.write("<ROOT ID=\"12345\"><MODE");
    } else {
        QVERIFY(folder.store().removeMode("Lobby").ok());
    }
    ModalScript script({pressButton("okButton")});
    chooseComboEntry(p.combo(), "Lobby");
    QCOMPARE(txListOf(&p.page)->rowCount(), 0);
    QCOMPARE(rxListOf(&p.page)->rowCount(), 0);
    QCOMPARE(script.seen().size(), warnings);
    // The first entry may be looked at only when a warning is expected; in the other row the list
    // of seen boxes is empty.
    if (warnings > 0) QVERIFY(script.seen()[0].contains("is not well-formed XML"));
}

void TestModeSelect::unreadableFileIsReportedOnce() {
    ModeFolder folder;
    {
        QFile file(QString::fromStdString(folder.file()));
        // No mode was added to the folder, and open() creates a file but no missing directories.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<ROOT ID=\"12345\"><MODE NAME=\"Lobby\">");
    }
    // Made before the window, because the warning may open as soon as a page reads the file. One
    // press is enough: a second report would break the count below.
    ModalScript script({pressButton("okButton")});
    // As at start-up: the window opens on the scan page, then the operator visits both pages.
    TestConsole fake([](int, int) {});
    MainWindow window(fake.context());
    window.show();
    window.showPage(1);
    window.showPage(0);
    QCOMPARE(script.seen().size(), 1);
    QVERIFY2(script.seen()[0].startsWith("warning: The mode file ") &&
                 script.seen()[0].contains("is not well-formed XML"),
             qPrintable(script.seen()[0]));
    // Both pages have a combo of their own, and each must be empty although only one message was
    // shown.
    QCOMPARE(comboEntries(window.scanPage()->findChild<QComboBox*>("modeCombo")), QStringList{});
    QCOMPARE(comboEntries(window.modeEditorPage()->findChild<QComboBox*>("modeCombo")),
             QStringList{});
    QCOMPARE(window.currentPage(), 0);
}

void TestModeSelect::updateWarningListsTheFailures_data() {
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("last");
    QTest::newRow("one") << 1 << 1 << "Rx \"Screen 1\" (001EC04A0001): group id 1";
    QTest::newRow("ten, all listed") << 10 << 10 << "Rx \"Screen 10\" (001EC04A000A): group id 10";
    // With a limit of 10, twelve failures give ten lines and a last line that counts the remaining
    // two.
    QTest::newRow("twelve, two counted") << 12 << 10 << "... and 2 more";
}

void TestModeSelect::updateWarningListsTheFailures() {
    QFETCH(int, failed);
    QFETCH(int, listed);
    QFETCH(QString, last);
    UpdateResult result;
    for (int n = 1; n <= failed; ++n) result.failed.push_back(failedGroup(n));
    const QStringList lines = updateWarningText(result, 10).split('\n');
    // The pattern is anchored to the line start, so only lines for a failed command count, not a
    // heading or the "... and 2 more" line.
    QCOMPARE(lines.filter(QRegularExpression("^Rx \"Screen \\d+\"")).size(), listed);
    QCOMPARE(lines.last(), last);
    // A result without failures gives an empty text, so there is nothing to warn about.
    QVERIFY(updateWarningText(UpdateResult{}, 10).isEmpty());
}

void TestModeSelect::longWarningIsNotCutOff() {
    const QString text =
        "These changes were not applied (the box did not acknowledge them):\n"
        "Tx \"Camera A\" (024F0A4D0101): name \"Stage Left Camera\"\n"
        "Tx \"Camera A\" (024F0A4D0101): group id 4\n"
        "Rx \"Screen 2\" (024F0A4D010B): device id 5";
    QRect area, button, dialog;
    int needed = 0;
    // This step runs while the dialog is open, the only time its layout can be measured. The
    // button is pressed last, because that ends the dialog.
    ModalScript script({[&](QWidget* shown) {
        auto* label = shown->findChild<QLabel*>("messageLabel");
        area = label->geometry();
        // Measures the height the text takes when wrapped at the label's real width. The 10000 is
        // only a height too large to limit the result.
        needed = QFontMetrics(label->font())
                     .boundingRect(QRect(0, 0, area.width(), 10000),
                                   Qt::AlignCenter | Qt::TextWordWrap, text)
                     .height();
        button = shown->findChild<QPushButton*>("okButton")->geometry();
        dialog = shown->rect();
        pressButton("okButton")(shown);
    }});
    // Returns only once the script has pressed the button, so the rectangles captured above are
    // filled when the checks below use them.
    showReport(nullptr, text);
    QCOMPARE(script.seen(), QStringList{"warning: " + text});
    QVERIFY2(needed <= area.height(),
             qPrintable(QString("%1 > %2").arg(needed).arg(area.height())));
    // QRect::bottom() is the last row inside the rectangle, so a button directly below the label
    // passes and one overlapping it by more than that row fails.
    QVERIFY(button.top() >= area.bottom());
    QVERIFY(dialog.contains(button));
    QVERIFY(dialog.contains(area));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestModeSelect)
#include "test_mode_select.moc"
