#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gui/change_name_dialog.h"
#include "gui/control_id.h"
#include "gui/message_dialogs.h"
#include "ui_test_support.h"

namespace {

enum class Ending { OkButton, CancelButton, Escape, CloseBox };

void endDialog(QWidget* dialog, Ending ending) {
    switch (ending) {
        case Ending::OkButton:
            QTest::mouseClick(controlById<QPushButton>(dialog, IDOK), Qt::LeftButton);
            break;
        case Ending::CancelButton:
            QTest::mouseClick(controlById<QPushButton>(dialog, IDCANCEL), Qt::LeftButton);
            break;
        case Ending::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            dialog->close();
            break;
    }
}

template <typename Dialog>
int runMessage(const QString& title, const QString& message, int messageId, Ending ending,
               QString* shownTitle, QString* shownMessage, int* pixelHeight) {
    Dialog dialog;
    dialog.setTitle(title);
    dialog.setMessage(message);
    onNextModal([=](QWidget* shown) {
        *shownTitle = shown->windowTitle();
        auto* text = controlById<QLabel>(shown, messageId);
        *shownMessage = text->text();
        *pixelHeight = QFontMetrics(text->font()).height();
        endDialog(shown, ending);
    });
    return dialog.exec();
}

}  // namespace

Q_DECLARE_METATYPE(Ending)

class TestMessageDialogs : public QObject {
    Q_OBJECT
private slots:
    void results_data();
    void results();
    void changeNameRefusesEmptyName();
    void changeNameLimitsTo32Characters();
    void changeNameHandsBackTheNewName();
};

void TestMessageDialogs::results_data() {
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("expected");
    QTest::newRow("OK, OK button") << false << Ending::OkButton << 1;
    QTest::newRow("OK, Escape") << false << Ending::Escape << 2;
    QTest::newRow("OK, close box") << false << Ending::CloseBox << 2;
    QTest::newRow("OKCANCLE, OK button") << true << Ending::OkButton << 1;
    QTest::newRow("OKCANCLE, Cancel button") << true << Ending::CancelButton << 2;
    QTest::newRow("OKCANCLE, Escape") << true << Ending::Escape << 2;
    QTest::newRow("OKCANCLE, close box") << true << Ending::CloseBox << 2;
}

void TestMessageDialogs::results() {
    QFETCH(bool, withCancel);
    QFETCH(Ending, ending);
    QFETCH(int, expected);
    const QString message = "are you sure delete Lobby";
    QString title, shown;
    int height = 0;
    const int result =
        withCancel ? runMessage<OKCANCLE>("warning", message, 1141, ending, &title, &shown, &height)
                   : runMessage<OK>("warning", message, 1142, ending, &title, &shown, &height);
    QCOMPARE(result, expected);
    QCOMPARE(title, QString("warning"));
    QCOMPARE(shown, message);
    // The enlarged font: a 23-pixel character cell, well above the dialog's own font.
    QVERIFY(height <= 23);
    QVERIFY(height > QFontMetrics(QApplication::font()).height());
}

void TestMessageDialogs::changeNameRefusesEmptyName() {
    IPTV_CHANGE_NAME dialog;
    dialog.setName("Lobby TX");
    QString warningTitle, warningText;
    bool stayedOpen = false;
    onNextModal([&](QWidget* changeName) {
        auto* edit = controlById<QLineEdit>(changeName, 1131);
        QCOMPARE(edit->selectedText(), QString("Lobby TX"));
        edit->clear();
        onNextModal([&, changeName](QWidget* warning) {
            warningTitle = warning->windowTitle();
            warningText = controlById<QLabel>(warning, 1142)->text();
            QTest::mouseClick(controlById<QPushButton>(warning, IDOK), Qt::LeftButton);
            QTimer::singleShot(50, changeName, [&, changeName] {
                stayedOpen = changeName->isVisible();
                QTest::mouseClick(controlById<QPushButton>(changeName, IDCANCEL), Qt::LeftButton);
            });
        });
        QTest::mouseClick(controlById<QPushButton>(changeName, IDOK), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), 2);
    QCOMPARE(warningTitle, QString("warning"));
    QCOMPARE(warningText, QString("name is null!!!!!"));
    QVERIFY(stayedOpen);
    QCOMPARE(dialog.name(), QString("Lobby TX"));
}

void TestMessageDialogs::changeNameLimitsTo32Characters() {
    IPTV_CHANGE_NAME dialog;
    dialog.setName("x");
    onNextModal([](QWidget* changeName) {
        auto* edit = controlById<QLineEdit>(changeName, 1131);
        // Characters, not bytes: 40 two-byte characters typed, 32 kept.
        for (int i = 0; i < 40; ++i) {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(QChar(u'é')),
                                Qt::NoModifier);
        }
        QTest::mouseClick(controlById<QPushButton>(changeName, IDOK), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), 1);
    QCOMPARE(dialog.name(), QString(32, QChar(u'é')));
}

void TestMessageDialogs::changeNameHandsBackTheNewName() {
    IPTV_CHANGE_NAME dialog;
    dialog.setName("Rx 01");
    onNextModal([](QWidget* changeName) {
        QTest::keyClicks(controlById<QLineEdit>(changeName, 1131), "Bar Screen");
        QTest::keyClick(changeName, Qt::Key_Return);
    });
    QCOMPARE(dialog.exec(), 1);
    QCOMPARE(dialog.name(), QString("Bar Screen"));
}

QTEST_MAIN(TestMessageDialogs)
#include "test_message_dialogs.moc"
