/*
 * Tests the warning, report and question helpers and the Change Name dialog, each run modally and
 * driven from within. A ModalScript is built before the modal call, because that call does not
 * return until a scripted step has ended the dialog. Steps copy what they see into variables of
 * the test, which checks them once the call is over. The Change Name tests cover refused names,
 * the byte limit and the name handed back.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "page_suites.h"
#include "gui/change_name_dialog.h"
#include "gui/message_dialogs.h"
#include "log/logger.h"
#include "modal_script.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

enum class Helper { Warning, Report, Question };
enum class Ending { OkButton, CancelButton, Escape, CloseBox };

// Only the question has a cancelButton, so the data table pairs CancelButton with Question alone;
// on the other helpers the lookup would give null.
void endDialog(QWidget* dialog, Ending ending) {
    switch (ending) {
        case Ending::OkButton:
            QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
            break;
        case Ending::CancelButton:
            QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
            break;
        case Ending::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            dialog->close();
            break;
    }
}

// What a message dialog showed.
struct Shown {
    QString title;
    QString message;
    int pixelHeight = 0;
    bool cancelOffered = false;
};

// Runs the helper on message, ends its dialog as given and returns the question's answer (false
// for the helpers that ask nothing).
bool runHelper(Helper helper, const QString& message, Ending ending, Shown* shown) {
    // The step reads everything before it ends the dialog, while the widgets are sure to exist. It
    // copies the shown pointer, so the caller's struct must outlive the helper's run.
    ModalScript script({[=](QWidget* dialog) {
        shown->title = dialog->windowTitle();
        auto* text = dialog->findChild<QLabel*>("messageLabel");
        shown->message = text->text();
        shown->pixelHeight = QFontMetrics(text->font()).height();
        shown->cancelOffered = dialog->findChild<QPushButton*>("cancelButton") != nullptr;
        endDialog(dialog, ending);
    }});
    switch (helper) {
        case Helper::Warning:
            showWarning(nullptr, message);
            return false;
        case Helper::Report:
            showReport(nullptr, message);
            return false;
        case Helper::Question:
            return askQuestion(nullptr, message);
    }
    // Reached only by a value outside the enumeration; the cases above all return.
    return false;
}

}  // namespace

class TestMessageDialogs : public QObject {
    Q_OBJECT
private slots:
    void endings_data();
    void endings();
    void changeNameRefusesUnusableNames_data();
    void changeNameRefusesUnusableNames();
    void changeNameLimitsTo32Bytes();
    void changeNameHandsBackTheNewName();

private:
    Logger m_log{false};
};

// The answer is true in one case only, the question ended with its OK button. Escape and the close
// box must count as a refusal, like Cancel.
void TestMessageDialogs::endings_data() {
    QTest::addColumn<Helper>("helper");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("answer");
    QTest::newRow("warning, OK button") << Helper::Warning << Ending::OkButton << false;
    QTest::newRow("warning, Escape") << Helper::Warning << Ending::Escape << false;
    QTest::newRow("warning, close box") << Helper::Warning << Ending::CloseBox << false;
    QTest::newRow("report, OK button") << Helper::Report << Ending::OkButton << false;
    QTest::newRow("question, OK button") << Helper::Question << Ending::OkButton << true;
    QTest::newRow("question, Cancel button") << Helper::Question << Ending::CancelButton << false;
    QTest::newRow("question, Escape") << Helper::Question << Ending::Escape << false;
    QTest::newRow("question, close box") << Helper::Question << Ending::CloseBox << false;
}

void TestMessageDialogs::endings() {
    QFETCH(Helper, helper);
    QFETCH(Ending, ending);
    QFETCH(bool, answer);
    const QString message = "are you sure delete Lobby";
    Shown shown;
    QCOMPARE(runHelper(helper, message, ending, &shown), answer);
    // Every ending closes the dialog.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(shown.cancelOffered, helper == Helper::Question);
    QCOMPARE(shown.title, QString("warning"));
    QCOMPARE(shown.message, message);
    // The enlarged font: a 23-pixel character cell, well above the dialog's own font.
    QVERIFY(shown.pixelHeight <= 23);
    // With the bound above, this passes only if the application font is itself less than 23 pixels
    // high.
    QVERIFY(shown.pixelHeight > QFontMetrics(QApplication::font()).height());
}

void TestMessageDialogs::changeNameRefusesUnusableNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");
    QTest::newRow("empty") << QString() << "name is null!!!!!";
    QTest::newRow("control character")
        << QString("Rx") + QChar(0x01)
        << "The name cannot be used: it holds the control character U+0001.";
    QTest::newRow("lone surrogate")
        << QString("Rx ") + QChar(0xDC00)
        << "The name cannot be used: it holds a lone surrogate (U+DC00).";
}

void TestMessageDialogs::changeNameRefusesUnusableNames() {
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    ChangeNameDialog dialog("Lobby TX", m_log);
    bool stayedOpen = false;
    // The steps capture by reference, which works because exec() below runs them while the dialog
    // and the flag are still in scope.
    const ModalScript::Step typeName = [&](QWidget* shown) {
        auto* edit = shown->findChild<QLineEdit*>("nameEdit");
        QCOMPARE(edit->selectedText(), QString("Lobby TX"));
        edit->clear();
        // As a paste or an input method puts it: keys do not type control characters.
        edit->insert(typed);
        pressButton("okButton")(shown);
    };
    // The warning comes over the Change Name dialog, which stays open.
    const ModalScript::Step answerWarning = [&](QWidget* shown) {
        pressButton("okButton")(shown);
        // The check waits 50 ms so that the warning has closed and control is back in the Change
        // Name dialog. Cancel then ends that dialog; without it exec() would not return.
        QTimer::singleShot(50, &dialog, [&] {
            stayedOpen = dialog.isVisible();
            pressButton("cancelButton")(&dialog);
        });
    };
    ModalScript script({typeName, answerWarning});
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(script.seen().size(), 2);
    // Entry 0 is the Change Name dialog itself. A message dialog is recorded as its title, a colon
    // and its text.
    QCOMPARE(script.seen()[1], "warning: " + warning);
    QVERIFY(stayedOpen);
    // A refused name leaves no trace: after Cancel the dialog still gives the name it was opened
    // with.
    QCOMPARE(dialog.name(), QString("Lobby TX"));
}

void TestMessageDialogs::changeNameLimitsTo32Bytes() {
    // The first key must replace the preselected "x". If it stayed, it would take 1 byte and leave
    // room for only 15 characters of 2 bytes, 31 bytes in all, and the comparison with 16 would
    // fail.
    ChangeNameDialog dialog("x", m_log);
    ModalScript script({[](QWidget* changeName) {
        auto* edit = changeName->findChild<QLineEdit*>("nameEdit");
        // Bytes, as the box stores them: 40 two-byte characters typed, 16 kept.
        for (int i = 0; i < 40; ++i) {
            // The character travels as the event's text, since no key code is given for it.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(QChar(u'é')),
                                Qt::NoModifier);
        }
        QTest::mouseClick(changeName->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.name(), QString(16, QChar(u'é')));
}

void TestMessageDialogs::changeNameHandsBackTheNewName() {
    ChangeNameDialog dialog("Rx 01", m_log);
    ModalScript script({[](QWidget* changeName) {
        // Typed without clearing the field: the old name is selected on opening, so the keys
        // replace it. Otherwise the result would be "Rx 01Bar Screen".
        QTest::keyClicks(changeName->findChild<QLineEdit*>("nameEdit"), "Bar Screen");
        // Return is sent to the dialog rather than to the field, and must accept it just as the OK
        // button does.
        QTest::keyClick(changeName, Qt::Key_Return);
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.name(), QString("Bar Screen"));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestMessageDialogs)
#include "test_message_dialogs.moc"
