/*
 * Tests the Pre edit mode page against a real mode file: showing, editing, saving, deleting,
 * importing and exporting modes, and what is left when one of these fails. A test makes a
 * ModeFolder, stores modes in it, then builds an EditorPage, whose constructor already refreshes
 * the page. Buttons are pressed with a ModalScript waiting to answer the dialogs, and the outcome
 * is read both from the page and from the file. Tests of refused or failed actions compare the
 * file's bytes before and after, so that any change to it shows.
 */
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "page_suites.h"
#include "diag_capture.h"
#include "gui/device_list.h"
#include "gui/drop_down_combo.h"
#include "gui/mode_editor_page.h"
#include "log/logger.h"
#include "modal_script.h"
#include "mode_fixture.h"
#include "modes/mode_store.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

// Cells stand in the order of the list's columns: 1 holds the name, 2 the number and 3 the MAC.
// The names differ from the registry's "Camera A", "Camera B" and "Screen 1", so a test can tell
// whether a list was filled from the file or from the registry.
const std::vector<DeviceRow> kLobbyTx = {{"1", "Cam L", "5", "001EC04A0101"}};
const std::vector<DeviceRow> kLobbyRx = {{"2", "Scr L", "5", "001EC04A0011"},
                                         {"3", "Gone", "5", "001EC04A00FF"}};
const std::vector<DeviceRow> kBarTx = {{"2", "Cam B", "8", "001EC04A0102"}};

// The rows a list shows, as the store would write them.
std::vector<DeviceRow> listRows(const DeviceList* list) {
    std::vector<DeviceRow> rows;
    for (int row = 0; row < list->rowCount(); ++row) {
        DeviceRow cells;
        for (int column = 0; column < 4; ++column) {
            // Each of the four cells must have an item, as a missing one would be a null pointer
            // here.
            cells[column] = list->item(row, column)->text().toStdString();
        }
        rows.push_back(cells);
    }
    return rows;
}

// Makes every file write of this process beyond a few bytes fail, as a full disk would.
class FullDisk {
public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit returns an error instead, which is what the page has to handle. This must come
        // before the limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved limits so that only the soft one changes. A process without
        // privileges may raise its soft limit again up to the hard one, but could not raise a
        // lowered hard limit.
        rlimit tiny = m_saved;
        tiny.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    // Undone in reverse order: the limit is lifted first, so that no write meets it once the
    // signal has its old handler back.
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    // The limit and the signal handler belong to the whole process, so an object of this class
    // should live only as long as the action under test.
    rlimit m_saved{};
    void (*m_handler)(int);
};

// A Pre edit mode page on a registry of two transmitters and a receiver, with the lines its
// console logs from its first refresh on. Made after the test's ModeFolder: the page's mode file
// is the folder's.
struct EditorPage {
    EditorPage() {
        // The boxes must be registered before refresh(), which fills the lists from the registry.
        addModeBoxes(fake.registry());
        page.resize(page.sizeHint());
        page.show();
        page.refresh();
    }
    QString label() const { return page.findChild<QLabel*>("modeNameLabel")->text(); }
    bool canDelete() const { return page.findChild<QPushButton*>("deleteModeButton")->isEnabled(); }
    DropDownComboBox* combo() const { return page.findChild<DropDownComboBox*>("modeCombo"); }
    // The dialogs that a button opens are modal, so this returns only after they have ended. The
    // script that answers them must therefore exist before the call.
    void press(const char* button) {
        QTest::mouseClick(page.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    // The order of these members matters: diag listens to the log of fake, and page works on its
    // context, so fake is built first and destroyed last. With diag ahead of page, the lines of
    // the constructor's refresh are captured too.
    TestConsole fake{[](int, int) {}};
    DiagCapture diag{fake.log()};
    ModeEditorPage page{fake.context()};
};

// A step for a notice over the Save Mode dialog: presses button on it, then records whether the
// Save Mode dialog stayed open and the name it holds, and cancels it.
ModalScript::Step answerThenCancelSave(const QString& button, bool* stayedOpen, QString* kept) {
    return [=](QWidget* notice) {
        // The parent is looked up before the button is pressed, as the notice may be gone
        // afterwards. The notice must have the Save Mode dialog as its parent.
        QWidget* save = notice->parentWidget();
        pressButton(button)(notice);
        // Waits 50 ms for the notice to close, then looks at the dialog beneath it. Cancelling
        // there lets the button press that opened it return. The two result pointers are copied
        // into the timer's function, so what they point to must outlive the press.
        QTimer::singleShot(50, save, [=] {
            *stayedOpen = save->isVisible();
            *kept = save->findChild<QLineEdit*>("nameEdit")->text();
            pressButton("cancelButton")(save);
        });
    };
}

}  // namespace

class TestModeEditorPage : public QObject {
    Q_OBJECT
private slots:
    void refreshStartsANewMode_data();
    void refreshStartsANewMode();
    void selectingLoadsTheStoredRows();
    void listsAreEditedInPlace_data();
    void listsAreEditedInPlace();
    void saveStoresTheLists();
    void savedNames_data();
    void savedNames();
    void saveOverAStoredNameReplacesIt_data();
    void saveOverAStoredNameReplacesIt();
    void declinedReplaceKeepsTheDialogOpen();
    void emptyNameIsRefusedWithBothNotices();
    void unusableNameIsRefused_data();
    void unusableNameIsRefused();
    void cancelledSaveChangesNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void failedSaveKeepsThePage_data();
    void failedSaveKeepsThePage();
    void unreadableFileIsKeptAsBackup();
    void showsItsModeFile();
    void importAddsModesAndAsksAboutClashes_data();
    void importAddsModesAndAsksAboutClashes();
    void badImportChangesNothing_data();
    void badImportChangesNothing();
    void exportWritesEveryModeButNotOverOurs_data();
    void exportWritesEveryModeButNotOverOurs();
    void boxNameTheFileCannotHoldIsNotSaved();
};

// A page at rest selects nothing in the combo box, except when a stored mode has the very name the
// label shows: in {"Lobby", "NEW_MODE"} that is index 1.
void TestModeEditorPage::refreshStartsANewMode_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("selected");
    QTest::newRow("no mode file") << QStringList{} << -1;
    QTest::newRow("file order, nothing selected") << QStringList{"Lobby", "Bar", "Atrium"} << -1;
    QTest::newRow("a mode called NEW_MODE is selected") << QStringList{"Lobby", "NEW_MODE"} << 1;
}

void TestModeEditorPage::refreshStartsANewMode() {
    QFETCH(QStringList, stored);
    QFETCH(int, selected);
    ModeFolder folder;
    // Each mode is stored with the Bar transmitter and no receivers. The lists checked below show
    // other devices, which proves that a refresh takes them from the registry and not from a
    // stored mode.
    for (const QString& name : stored) folder.add(name.toStdString(), kBarTx, {});
    EditorPage p;
    DiagCapture& diag = p.diag;
    QCOMPARE(p.label(), QString("NEW_MODE"));
    QVERIFY(!p.canDelete());
    QCOMPARE(comboEntries(p.combo()), stored);
    QCOMPARE(p.combo()->currentIndex(), selected);
    QCOMPARE(columnTexts(txListOf(&p.page), 1), (QStringList{"Camera A", "Camera B"}));
    QCOMPARE(columnTexts(txListOf(&p.page), 3), (QStringList{"001EC04A0101", "001EC04A0102"}));
    QCOMPARE(columnTexts(rxListOf(&p.page), 1), QStringList{"Screen 1"});
    QVERIFY(diag.contains(
        QString::asprintf("initCmbModeList modeSize:%d \n", static_cast<int>(stored.size()))
            .toStdString()));
}

void TestModeEditorPage::selectingLoadsTheStoredRows() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    folder.add("Bar", kBarTx, {});
    EditorPage p;

    // Once a stored mode is chosen, the lists must match its rows cell by cell, including the
    // receiver named "Gone".
    chooseComboEntry(p.combo(), "Lobby");
    QCOMPARE(p.label(), QString("Lobby"));
    QVERIFY(p.canDelete());
    QCOMPARE(listRows(txListOf(&p.page)), kLobbyTx);
    QCOMPARE(listRows(rxListOf(&p.page)), kLobbyRx);

    // Choosing the shown mode again reads it again: edits are dropped.
    rxListOf(&p.page)->item(0, 2)->setText("9");
    chooseComboEntry(p.combo(), "Lobby");
    QCOMPARE(listRows(rxListOf(&p.page)), kLobbyRx);

    // A refresh returns to a new mode with the registry's devices.
    p.page.refresh();
    QCOMPARE(p.label(), QString("NEW_MODE"));
    QVERIFY(!p.canDelete());
    QCOMPARE(columnTexts(txListOf(&p.page), 1), (QStringList{"Camera A", "Camera B"}));
    QCOMPARE(p.combo()->currentIndex(), -1);
}

void TestModeEditorPage::listsAreEditedInPlace_data() {
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QString>("dropDown");
    QTest::addColumn<int>("offered");
    QTest::newRow("Tx: numbers the other Tx rows hold are left out")
        << true << "txNumberDropDown" << 100;
    QTest::newRow("Rx: every number") << false << "rxNumberDropDown" << 100;
}

void TestModeEditorPage::listsAreEditedInPlace() {
    QFETCH(bool, tx);
    QFETCH(QString, dropDown);
    QFETCH(int, offered);
    ModeFolder folder;
    EditorPage p;
    DeviceList* list = tx ? txListOf(&p.page) : rxListOf(&p.page);
    // A click on the number cell, column 2, opens the editor. The combo box is looked up only
    // after that, because it is a child of the list created for editing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 0, 2));
    auto* combo = list->findChild<DropDownComboBox*>(dropDown);
    QVERIFY(combo != nullptr);
    // The drop-down may open only after events have been handled, so the test polls for up to two
    // seconds. The same goes for the new cell text below.
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 2000);
    QCOMPARE(combo->count(), offered);
    // Picks the entry by its text, not by a fixed row, as the position of "7" depends on which
    // numbers are offered. Return then commits it, as a user would.
    combo->view()->setCurrentIndex(combo->view()->model()->index(combo->findText("7"), 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(list->item(0, 2)->text(), QString("7"), 2000);
}

void TestModeEditorPage::saveStoresTheLists() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    EditorPage p;
    // An edit that is nowhere but in the list. The rows are read after it and before the save, so
    // the comparison with the file proves that the edited lists are stored and not the registry's
    // values.
    txListOf(&p.page)->item(1, 2)->setText("9");
    const auto tx = listRows(txListOf(&p.page));
    const auto rx = listRows(rxListOf(&p.page));
    QString opened, selected;
    DiagCapture& diag = p.diag;
    // Records the name offered and the selected part of it before typing over it. Both must be the
    // whole of "NEW_MODE", so that typing replaces it.
    ModalScript script({[&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("nameEdit");
        opened = edit->text();
        selected = edit->selectedText();
        typeAndPress("Evening", "okButton")(dialog);
    }});
    p.press("saveModeButton");

    QCOMPARE(script.seen(), QStringList{"Save Mode"});
    QCOMPARE(opened, QString("NEW_MODE"));
    QCOMPARE(selected, QString("NEW_MODE"));
    // A new name goes to the end of the file, behind "Lobby", so its index in the combo box is 1.
    QCOMPARE(folder.names(), (QStringList{"Lobby", "Evening"}));
    QCOMPARE(folder.rows("Evening", true), tx);
    QCOMPARE(folder.rows("Evening", false), rx);
    QCOMPARE(p.label(), QString("Evening"));
    QVERIFY(p.canDelete());
    QCOMPARE(comboEntries(p.combo()), (QStringList{"Lobby", "Evening"}));
    QCOMPARE(p.combo()->currentIndex(), 1);
    // The lists stay as they were, edits included.
    QCOMPARE(listRows(txListOf(&p.page)), tx);
    QVERIFY(diag.contains("mode name , name is Evening \n"));
    QVERIFY(diag.contains("ZR_MODE_SAVE_NAME end\n"));
}

// Names are stored without trimming or folding of case. Only the length is cut: 33 letters of one
// byte each become 32.
void TestModeEditorPage::savedNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("spaces only, kept as typed") << "   "
                                                << "   ";
    QTest::newRow("differs from a stored name in letter case") << "lobby"
                                                               << "lobby";
    QTest::newRow("33 characters typed, 32 kept") << QString(33, 'M') << QString(32, 'M');
    QTest::newRow("Unicode") << QString::fromUtf8("Salle \xc3\xa0 manger \xe6\x97\xa5")
                             << QString::fromUtf8("Salle \xc3\xa0 manger \xe6\x97\xa5");
}

void TestModeEditorPage::savedNames() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    EditorPage p;
    ModalScript script({typeAndPress(typed, "okButton")});
    p.press("saveModeButton");
    // No question: the name is not stored (names differing in case are different modes).
    QCOMPARE(script.seen(), QStringList{"Save Mode"});
    // "Lobby" must still be there in each case, also next to "lobby".
    QCOMPARE(folder.names(), (QStringList{"Lobby", stored}));
    QCOMPARE(p.label(), stored);
}

// Replacing takes the first mode of that name out and adds the new one at the end. From Lobby,
// Bar, Lobby the first goes, leaving Bar, Lobby, and the new one makes it Bar, Lobby, Lobby.
void TestModeEditorPage::saveOverAStoredNameReplacesIt_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("listed once, at the end")
        << QStringList{"Lobby", "Bar"} << QStringList{"Bar", "Lobby"};
    QTest::newRow("stored twice: only the first is replaced")
        << QStringList{"Lobby", "Bar", "Lobby"} << QStringList{"Bar", "Lobby", "Lobby"};
}

void TestModeEditorPage::saveOverAStoredNameReplacesIt() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, after);
    ModeFolder folder;
    for (const QString& name : stored) folder.add(name.toStdString(), kLobbyTx, kLobbyRx);
    EditorPage p;
    chooseComboEntry(p.combo(), "Lobby");
    // Changes a receiver's name so that the new rows can be told from the stored ones.
    rxListOf(&p.page)->item(1, 1)->setText("Back again");
    const auto rx = listRows(rxListOf(&p.page));
    DiagCapture& diag = p.diag;
    // The first OK accepts the name offered by the Save Mode dialog, "Lobby" since that mode is
    // shown. The second answers the question about changing it.
    ModalScript script({pressButton("okButton"), pressButton("okButton")});
    p.press("saveModeButton");

    QCOMPARE(script.seen(), (QStringList{"Save Mode", "warning: are you sure change Lobby"}));
    QCOMPARE(folder.names(), after);
    // The rows are compared only where the name is unique; with two modes called "Lobby" a lookup
    // by name does not say which one was read.
    if (after.count("Lobby") == 1) QCOMPARE(folder.rows("Lobby", false), rx);
    QCOMPARE(p.label(), QString("Lobby"));
    QVERIFY(p.canDelete());
    QCOMPARE(comboEntries(p.combo()), after);
    // The mode just saved is the last of its name, so that entry is selected: index 1 in Bar,
    // Lobby and index 2 in Bar, Lobby, Lobby.
    QCOMPARE(p.combo()->currentIndex(), static_cast<int>(after.lastIndexOf("Lobby")));
    QVERIFY(diag.contains("okCancleMessage ok\n"));
}

void TestModeEditorPage::declinedReplaceKeepsTheDialogOpen() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    folder.add("Bar", kBarTx, {});
    const QByteArray before = folder.bytes();
    EditorPage p;
    chooseComboEntry(p.combo(), "Lobby");
    bool stayedOpen = false;
    QString keptText;
    DiagCapture& diag = p.diag;
    // The second step declines the replacement. That must lead back to the Save Mode dialog with
    // the name still in it, not end the save.
    ModalScript script(
        {pressButton("okButton"), answerThenCancelSave("cancelButton", &stayedOpen, &keptText)});
    p.press("saveModeButton");

    QCOMPARE(script.seen(), (QStringList{"Save Mode", "warning: are you sure change Lobby"}));
    QVERIFY(stayedOpen);
    QCOMPARE(keptText, QString("Lobby"));
    QCOMPARE(folder.bytes(), before);
    QCOMPARE(p.label(), QString("Lobby"));
    QVERIFY(diag.contains("okCancleMessage cancle\n"));
}

void TestModeEditorPage::emptyNameIsRefusedWithBothNotices() {
    ModeFolder folder;
    EditorPage p;
    bool stayedOpen = false;
    QString kept;
    DiagCapture& diag = p.diag;
    // Three dialogs in a row: the Save Mode dialog with nothing typed, the warning, and a second
    // notice titled with the application's name. Only the last step looks at the Save Mode dialog,
    // once both notices are gone.
    ModalScript script({typeAndPress("", "okButton"), pressButton("okButton"),
                        answerThenCancelSave("okButton", &stayedOpen, &kept)});
    p.press("saveModeButton");

    QCOMPARE(script.seen(), (QStringList{"Save Mode", "warning: name is null!!!!!",
                                         QApplication::applicationName() + ": name is null!!!!!"}));
    QVERIFY(stayedOpen);
    // The folder started without a mode, so empty bytes mean that the refused save wrote nothing.
    QVERIFY(folder.bytes().isEmpty());
    QCOMPARE(p.label(), QString("NEW_MODE"));
    QVERIFY(diag.contains("name is null!!!!!\n"));
    // The closing log line belongs to a completed save, as saveStoresTheLists shows, so it must
    // not appear here.
    QVERIFY(!diag.contains("ZR_MODE_SAVE_NAME end"));
}

// XML 1.0 allows none of these characters in a document, not even as a reference, so such a name
// could not be stored and read back. The warning gives the code point, since the character itself
// may not be visible.
void TestModeEditorPage::unusableNameIsRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("control character") << QString("Lob") + QChar(0x01) + "by"
                                       << "it holds the control character U+0001";
    QTest::newRow("lone surrogate")
        << QString("Lobby ") + QChar(0xD800) << "it holds a lone surrogate (U+D800)";
    QTest::newRow("non-character") << QString(QChar(0xFFFE)) << "it holds the non-character U+FFFE";
}

void TestModeEditorPage::unusableNameIsRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    const QByteArray before = folder.bytes();
    EditorPage p;
    bool stayedOpen = false;
    QString kept;
    ModalScript script(
        {typeAndPress(typed, "okButton"), answerThenCancelSave("okButton", &stayedOpen, &kept)});
    p.press("saveModeButton");

    QCOMPARE(script.seen(),
             (QStringList{"Save Mode", "warning: The name cannot be used: " + reason + "."}));
    QVERIFY(stayedOpen);
    // The typed name stays in the field, so the user can correct it instead of starting again.
    QCOMPARE(kept, typed);
    QCOMPARE(folder.bytes(), before);
    QCOMPARE(p.label(), QString("NEW_MODE"));
}

void TestModeEditorPage::cancelledSaveChangesNothing() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    const QByteArray before = folder.bytes();
    EditorPage p;
    chooseComboEntry(p.combo(), "Lobby");
    // An unsaved edit on the page. It must survive the cancelled dialog, while the file keeps the
    // stored number 5.
    txListOf(&p.page)->item(0, 2)->setText("6");
    const auto tx = listRows(txListOf(&p.page));
    // Types a new name before cancelling, to show that neither the label nor the file takes it up.
    ModalScript script({typeAndPress("Other", "cancelButton")});
    p.press("saveModeButton");

    QCOMPARE(script.seen(), QStringList{"Save Mode"});
    QCOMPARE(folder.bytes(), before);
    QCOMPARE(p.label(), QString("Lobby"));
    QVERIFY(p.canDelete());
    QCOMPARE(listRows(txListOf(&p.page)), tx);
}

void TestModeEditorPage::deleteAsksFirst_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestModeEditorPage::deleteAsksFirst() {
    QFETCH(bool, confirm);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    // The mode to delete stands between two others, so the check of the names also shows that both
    // neighbours stay, in their order.
    folder.add("Bar", kBarTx, {});
    folder.add("Atrium", {}, {});
    EditorPage p;
    chooseComboEntry(p.combo(), "Bar");
    DiagCapture& diag = p.diag;
    ModalScript script({pressButton(confirm ? "okButton" : "cancelButton")});
    p.press("deleteModeButton");

    QCOMPARE(script.seen(), QStringList{"warning: are you sure delete Bar"});
    // After a confirmed delete the page returns to a new mode filled from the registry. After
    // Cancel it keeps showing the stored rows of "Bar".
    if (confirm) {
        QCOMPARE(folder.names(), (QStringList{"Lobby", "Atrium"}));
        QCOMPARE(p.label(), QString("NEW_MODE"));
        QVERIFY(!p.canDelete());
        QCOMPARE(comboEntries(p.combo()), (QStringList{"Lobby", "Atrium"}));
        QCOMPARE(p.combo()->currentIndex(), -1);
        QCOMPARE(columnTexts(txListOf(&p.page), 1), (QStringList{"Camera A", "Camera B"}));
    } else {
        QCOMPARE(folder.names(), (QStringList{"Lobby", "Bar", "Atrium"}));
        QCOMPARE(p.label(), QString("Bar"));
        QVERIFY(p.canDelete());
        QCOMPARE(listRows(txListOf(&p.page)), kBarTx);
        QVERIFY(diag.contains("del mod cancle\n"));
    }
}

void TestModeEditorPage::failedSaveKeepsThePage_data() {
    QTest::addColumn<bool>("fromStored");
    QTest::newRow("new mode under a new name") << false;
    QTest::newRow("stored mode replaced, old one kept") << true;
}

void TestModeEditorPage::failedSaveKeepsThePage() {
    QFETCH(bool, fromStored);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    const QByteArray before = folder.bytes();
    EditorPage p;
    // With a stored mode, an edit is made first, so that a save which got through would change the
    // bytes of the file.
    if (fromStored) {
        chooseComboEntry(p.combo(), "Lobby");
        txListOf(&p.page)->item(0, 2)->setText("6");
    }
    const QString label = p.label();
    const int selected = p.combo()->currentIndex();
    // Saved under a new name, or over the stored mode (its name is offered) once confirmed.
    const QString name = fromStored ? QString("Lobby") : QString("Evening");
    // One step for each dialog. A new name needs two: the Save Mode dialog and the warning that
    // nothing was saved. Replacing "Lobby" needs three, with the question about changing it in
    // between.
    std::vector<ModalScript::Step> steps{fromStored ? pressButton("okButton")
                                                    : typeAndPress(name, "okButton")};
    if (fromStored) steps.push_back(pressButton("okButton"));
    steps.push_back(pressButton("okButton"));
    ModalScript script(steps);
    {
        // Held only around the button press. The limit covers all files this process writes, so
        // the checks that follow run without it.
        FullDisk full;
        p.press("saveModeButton");
    }
    QVERIFY2(script.seen().last().startsWith(
                 QString("warning: The mode \"%1\" was not saved.\n").arg(name)),
             qPrintable(script.seen().join(" | ")));
    // A failed replacement must not lose the old mode: the file is the same, byte for byte, and
    // the page keeps its label and selection.
    QCOMPARE(folder.bytes(), before);
    QCOMPARE(p.label(), label);
    QCOMPARE(p.canDelete(), fromStored);
    QCOMPARE(comboEntries(p.combo()), QStringList{"Lobby"});
    QCOMPARE(p.combo()->currentIndex(), selected);
    // Nothing is left behind in the folder but the lock file that saves take.
    const QDir dir(QFileInfo(QString::fromStdString(folder.file())).path());
    // The list includes hidden files, so a half-written temporary file would be noticed too.
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden),
             (QStringList{"XMLTEST.XML", "XMLTEST.XML.lock"}));
}

void TestModeEditorPage::unreadableFileIsKeptAsBackup() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    // The first 40 bytes of a good file: it breaks off in the middle, so it is no longer
    // well-formed XML.
    const QByteArray broken = folder.bytes().left(40);
    {
        // The inner scope closes the file, which writes out its buffer, before the page reads it.
        QFile file(QString::fromStdString(folder.file()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
    }
    // Made before the page, unlike in the other tests, because the page's constructor already
    // refreshes and so raises the first warning. The next two steps belong to the save further
    // down.
    ModalScript script(
        {pressButton("okButton"), typeAndPress("Evening", "okButton"), pressButton("okButton")});
    EditorPage p;
    QCOMPARE(script.seen().size(), 1);
    QVERIFY2(script.seen()[0].contains("is not well-formed XML"), qPrintable(script.seen()[0]));
    QCOMPARE(comboEntries(p.combo()), QStringList{});
    // Reported once, not at every refresh.
    p.page.refresh();
    QCOMPARE(script.seen().size(), 1);

    // Saving is still possible: the damaged contents are put aside and "Evening" goes into a new
    // file. The third dialog tells where the old contents went.
    p.press("saveModeButton");
    QCOMPARE(script.seen().size(), 3);
    const QString kept = script.seen()[2];
    QVERIFY2(kept.startsWith("warning: ") && kept.contains("was kept as "), qPrintable(kept));
    // Cuts the path out of the message. The searched words are 12 characters long, so the path
    // starts 12 after their position, and chopped(1) drops the full stop at the end.
    const QString backup = kept.mid(kept.indexOf("was kept as ") + 12).chopped(1);
    QVERIFY2(backup.startsWith(QString::fromStdString(folder.file()) + ".broken-"),
             qPrintable(backup));
    QFile keptFile(backup);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    // The backup must hold the damaged bytes unchanged, so that nothing in them is lost.
    QCOMPARE(keptFile.readAll(), broken);
    QCOMPARE(folder.names(), QStringList{"Evening"});
    QCOMPARE(p.label(), QString("Evening"));
}

// Another mode file for importing from or exporting to, in a folder of its own.
struct OtherFile {
    QTemporaryDir dir;
    // Uses dir in its initializer, so dir must stay declared before it. The folder and its
    // contents are deleted with this object.
    QString path = dir.filePath("other.xml");
    mutable Logger log{false};
    // Each call makes a new store on the same path. The log is mutable so that this can be done
    // from a const object.
    ModeStore store() const { return ModeStore(path.toStdString(), log); }
};

// A page whose file dialogs answer file, counting what they were asked.
void chooseFile(EditorPage& p, const QString& file, QStringList& asked) {
    // The file name is copied but asked is held by reference, so the caller's list must still
    // exist whenever an import or export button is pressed.
    p.page.setModeFileChooser([&asked, file](QWidget*, bool forExport) {
        asked << (forExport ? "export" : "import");
        return file;
    });
}

void TestModeEditorPage::showsItsModeFile() {
    ModeFolder folder;
    EditorPage p;
    auto* label = p.page.findChild<QLabel*>("modeFileLabel");
    const QString path = QString::fromStdString(folder.file());
    QCOMPARE(label->toolTip(), path);
    QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Narrower than the path: its middle is left out, never its end.
    label->setMaximumWidth(200);
    // The character is the ellipsis that stands for the part left out. The text changes only after
    // the new width has been laid out, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(QChar(0x2026)), 2000);
    QVERIFY2(label->text().startsWith("Mode file: ") && label->text().endsWith("XMLTEST.XML"),
             qPrintable(label->text()));
    // Lifts the limit set above and makes the page so wide that the whole path fits again.
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    p.page.resize(3000, p.page.height());
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), "Mode file: " + path, 2000);
}

void TestModeEditorPage::importAddsModesAndAsksAboutClashes_data() {
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("report");
    // A replaced mode moves to the end. "Atrium" is added to Lobby, Bar first, then "Lobby" is
    // taken out and added again, which gives Bar, Atrium, Lobby. With Cancel, "Lobby" keeps its
    // place and is counted as skipped.
    QTest::newRow("OK replaces ours")
        << true << QStringList{"Bar", "Atrium", "Lobby"} << "1 imported, 1 replaced, 0 skipped.";
    QTest::newRow("Cancel keeps ours")
        << false << QStringList{"Lobby", "Bar", "Atrium"} << "1 imported, 0 replaced, 1 skipped.";
}

void TestModeEditorPage::importAddsModesAndAsksAboutClashes() {
    QFETCH(bool, replace);
    QFETCH(QStringList, after);
    QFETCH(QString, report);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    folder.add("Bar", kBarTx, {});
    OtherFile other;
    ModeStore source = other.store();
    QVERIFY(source.addMode("Atrium", VectorRowList(kBarTx), VectorRowList(kLobbyRx)).ok());
    // Same name as one of ours but with the transmitter of "Bar", so the stored rows tell which of
    // the two was kept.
    QVERIFY(source.addMode("Lobby", VectorRowList(kBarTx), VectorRowList()).ok());
    EditorPage p;
    QStringList asked;
    chooseFile(p, other.path, asked);
    // Only "Lobby" clashes, so there is one question, and the second step closes the report.
    // "Atrium" must come in without being asked about.
    ModalScript script(
        {pressButton(replace ? "okButton" : "cancelButton"), pressButton("okButton")});
    p.press("importModesButton");

    QCOMPARE(asked, QStringList{"import"});
    QCOMPARE(script.seen().size(), 2);
    QVERIFY2(script.seen()[0].startsWith("warning: are you sure change Lobby?"),
             qPrintable(script.seen()[0]));
    QVERIFY2(script.seen()[1].contains(report), qPrintable(script.seen()[1]));
    QCOMPARE(folder.names(), after);
    QCOMPARE(folder.rows("Atrium", false), kLobbyRx);
    QCOMPARE(folder.rows("Lobby", true), replace ? kBarTx : kLobbyTx);
    QCOMPARE(comboEntries(p.combo()), after);
}

void TestModeEditorPage::badImportChangesNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("not XML") << QByteArray("Lobby;Camera A;3\n") << "is not well-formed XML";
    QTest::newRow("XML of another kind")
        << QByteArray("<svg><g id=\"Lobby\"/></svg>") << "is not a mode file";
    // Empty bytes are a marker here: the test then chooses the page's own mode file instead of
    // writing another one.
    QTest::newRow("our own mode file") << QByteArray() << "is the mode file in use";
}

void TestModeEditorPage::badImportChangesNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    const QByteArray before = folder.bytes();
    OtherFile other;
    QString file = QString::fromStdString(folder.file());
    if (!bytes.isEmpty()) {
        QFile out(other.path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        file = other.path;
    }
    EditorPage p;
    QStringList asked;
    chooseFile(p, file, asked);
    // A single step, as a file that cannot be imported must lead to one warning and no question.
    ModalScript script({pressButton("okButton")});
    p.press("importModesButton");

    QCOMPARE(script.seen().size(), 1);
    QVERIFY2(script.seen()[0].startsWith("warning: Nothing was imported.") &&
                 script.seen()[0].contains(why),
             qPrintable(script.seen()[0]));
    // The file's bytes and the combo box are both checked, so a partial import would show in
    // either.
    QCOMPARE(folder.bytes(), before);
    QCOMPARE(comboEntries(p.combo()), QStringList{"Lobby"});
}

void TestModeEditorPage::exportWritesEveryModeButNotOverOurs_data() {
    QTest::addColumn<bool>("ours");
    QTest::newRow("to another file") << false;
    QTest::newRow("to our own mode file") << true;
}

void TestModeEditorPage::exportWritesEveryModeButNotOverOurs() {
    QFETCH(bool, ours);
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    folder.add("Bar", kBarTx, {});
    const QByteArray before = folder.bytes();
    OtherFile other;
    const QString file = ours ? QString::fromStdString(folder.file()) : other.path;
    EditorPage p;
    QStringList asked;
    chooseFile(p, file, asked);
    // Success and refusal both end in one message, so one step serves both cases.
    ModalScript script({pressButton("okButton")});
    p.press("exportModesButton");

    QCOMPARE(asked, QStringList{"export"});
    QCOMPARE(script.seen().size(), 1);
    // An export must leave our own file alone, whichever target was chosen.
    QCOMPARE(folder.bytes(), before);
    if (ours) {
        QVERIFY2(script.seen()[0].contains("cannot be exported to the mode file in use"),
                 qPrintable(script.seen()[0]));
        // A refused export must not write anywhere else either.
        QVERIFY(!QFile::exists(other.path));
        return;
    }
    QCOMPARE(script.seen()[0], "warning: 2 modes exported to " + other.path + ".");
    std::vector<std::string> names;
    // Read back through new stores on the exported file, so the result comes from the disk and not
    // from the page.
    QVERIFY(other.store().modeNames(names).ok());
    QCOMPARE(names, (std::vector<std::string>{"Lobby", "Bar"}));
    VectorRowList tx, rx;
    QVERIFY(other.store().readMode("Lobby", tx, rx).ok());
    QCOMPARE(tx.rows(), kLobbyTx);
    QCOMPARE(rx.rows(), kLobbyRx);
}

void TestModeEditorPage::boxNameTheFileCannotHoldIsNotSaved() {
    ModeFolder folder;
    folder.add("Lobby", kLobbyTx, kLobbyRx);
    const QByteArray before = folder.bytes();
    EditorPage p;
    // A name as a box may report it, with a control character in it.
    rxListOf(&p.page)->item(0, 1)->setText(QString("Screen") + QChar(0x07));
    // The report has to point to the box by its list and its MAC, because the name is the very
    // thing that cannot be written.
    const QString mac = rxListOf(&p.page)->item(0, 3)->text();
    // The mode name itself is fine, so the dialog accepts it. The save fails later, on a row of
    // the receiver list, and the second step closes that warning.
    ModalScript script({typeAndPress("Evening", "okButton"), pressButton("okButton")});
    p.press("saveModeButton");

    QCOMPARE(script.seen().size(), 2);
    const QString report = script.seen().last();
    QVERIFY2(report.startsWith("warning: The mode \"Evening\" was not saved."), qPrintable(report));
    QVERIFY2(report.contains("Rx box") && report.contains(mac) && report.contains("U+0007"),
             qPrintable(report));
    QCOMPARE(folder.bytes(), before);
    QCOMPARE(p.label(), QString("NEW_MODE"));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestModeEditorPage)
#include "test_mode_editor_page.moc"
