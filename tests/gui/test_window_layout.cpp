// The window's controls at the screen sizes it must work at: 1366x768, and 1920x1080 at 200 %
// (960x540 logical). The screen comes from the offscreen platform's configuration file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "page_suites.h"
#include "gui/device_list.h"
#include "gui/interface_selection.h"
#include "gui/main_window.h"
#include "gui/mode_editor_page.h"
#include "gui/scan_page.h"
#include "ui_test_support.h"

namespace orbel {

namespace {

// Where a widget lies in the window's client area.
QRect rectIn(const QWidget* window, const QWidget* widget) {
    // Mapping the widget's own origin up to the window puts controls nested at different depths
    // into one coordinate system, so their rectangles can be compared with each other and with
    // window->rect().
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

QString nameOf(const QWidget* widget) {
    return QString("%1 \"%2\"").arg(widget->metaObject()->className(), widget->objectName());
}

// The controls the operator sees: buttons, drop-downs, edits, labels with text and the lists;
// the lists' own cell editors are theirs to place.
QList<QWidget*> visibleControls(const QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // findChildren goes through the whole tree, including pages that are not shown now; their
        // controls are dropped here because isVisible is false for a child of a hidden parent.
        if (!widget->isVisible()) continue;
        bool inList = false;
        // The walk starts at the parent, so a DeviceList or a combo box is itself kept while
        // whatever lies inside one, at any depth, is left out.
        for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            inList = inList || qobject_cast<DeviceList*>(up) != nullptr ||
                     qobject_cast<QComboBox*>(up) != nullptr;
        }
        if (inList) continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        // A label without text shows nothing, so it may have any size; the summary label drops out
        // this way in the rows whose summary is empty.
        if ((label != nullptr && !label->text().isEmpty()) ||
            qobject_cast<QPushButton*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget) != nullptr ||
            qobject_cast<QLineEdit*>(widget) != nullptr ||
            qobject_cast<DeviceList*>(widget) != nullptr) {
            controls << widget;
        }
    }
    return controls;
}

// Every control lies inside the window, at no less than its smallest useful size, and none
// covers another.
void checkControlsFit(const QWidget* window) {
    const QList<QWidget*> controls = visibleControls(window);
    // An empty or nearly empty list would pass both loops below without checking much, so a
    // minimum number of controls is required first.
    QVERIFY(controls.size() > 8);
    for (const QWidget* control : controls) {
        const QRect at = rectIn(window, control);
        QVERIFY2(window->rect().contains(at), qPrintable(nameOf(control) + " lies outside"));
        const QSize least = control->minimumSizeHint();
        const auto* label = qobject_cast<const QLabel*>(control);
        // The height a wrapped label needs depends on its width: at half the width the same text
        // takes about twice the lines. It is therefore asked for at the width the layout gave it.
        const int leastHeight = label != nullptr && label->wordWrap()
                                    ? label->heightForWidth(label->width())
                                    : least.height();
        QVERIFY2(control->width() >= least.width() && control->height() >= leastHeight,
                 qPrintable(nameOf(control) + " is clipped"));
    }
    for (const QWidget* one : controls) {
        for (const QWidget* other : controls) {
            // A control nested in another necessarily lies on it, so such pairs are no overlap.
            // Rectangles that merely touch do not intersect either.
            if (one == other || one->isAncestorOf(other) || other->isAncestorOf(one)) continue;
            QVERIFY2(!rectIn(window, one).intersects(rectIn(window, other)),
                     qPrintable(nameOf(one) + " overlaps " + nameOf(other)));
        }
    }
}

// The adapters the window's status line shows.
bool oneAdapter(std::vector<AdapterEntry>* adapters) {
    *adapters = {
        {"eth0", ADAPTER_ETHERNET, LinkKind::Wired, true, {{"192.168.1.20", "255.255.255.0"}}}};
    return true;
}

// A window on a registry of a few dozen boxes, with the window's status line.
struct FullWindow {
    FullWindow() {
        // The constructor body runs after the members are built, so the window already exists when
        // the context gets its interfaces and the registry its boxes; the tests show the window
        // only afterwards.
        fake.context().interfaces = &interfaces;
        // Every third box is a Tx, which gives 12 Tx and 24 Rx. The last MAC bytes run from 1 to
        // 36 and the last address bytes from 10 to 45, so no two boxes share either.
        for (int i = 0; i < 36; ++i) {
            addBox(fake.registry(),
                   {i % 3 == 0 ? 1 : 0, "Box " + QByteArray::number(i), i % 7, i + 1,
                    static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 10)});
        }
    }
    // A scan function that does nothing still replaces the network backend, so no scan can leave
    // the test. The order of these members matters: the window is built last from the context and
    // destroyed first.
    TestConsole fake{[](int, int) {}};
    InterfaceSelection interfaces{oneAdapter};
    MainWindow window{fake.context()};
};

// Lets the layouts follow a resize or a change of text.
void settleLayouts() {
    // Handling one layout request can post another for a parent or child, so a single pass may
    // leave sizes half updated; the fixed number of rounds keeps the wait bounded.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QSize availableSize() { return QGuiApplication::primaryScreen()->availableSize(); }

}  // namespace

class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAtASizeThatFitsTheScreen();
    void everyControlFitsAtTheScreenSize_data();
    void everyControlFitsAtTheScreenSize();
    void modeListPopsUpShort_data();
    void modeListPopsUpShort();
};

void TestWindowLayout::initTestCase() {
    // The screens the window must work on, as the configuration file describes them.
    const QSize size = availableSize();
    // A failure here makes Qt Test skip the other test functions, so a wrong screen configuration
    // shows up once and not as many misleading layout failures.
    QVERIFY2(size == QSize(1366, 768) || size == QSize(960, 540),
             qPrintable(QString("screen %1x%2").arg(size.width()).arg(size.height())));
}

void TestWindowLayout::opensAtASizeThatFitsTheScreen() {
    FullWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QSize size = w.window.size();
    QVERIFY(size.width() <= availableSize().width() && size.height() <= availableSize().height());
    QVERIFY(size.width() <= 1100 && size.height() <= 700);
    // On the 1366 wide screen the width may be 1000 to 1100; on the 960 wide one both bounds meet,
    // so the window must open exactly 960 wide.
    QVERIFY(size.width() >= qMin(1000, availableSize().width()));
}

void TestWindowLayout::everyControlFitsAtTheScreenSize_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("summary");
    QTest::newRow("Device Scan Page") << 0 << QString();
    QTest::newRow("Device Scan Page, a summary of three lines")
        << 0
        << QString(
               "12 applied, 2 not acknowledged: Box 4, Box 17\nBox 4: no answer after 3 "
               "tries\nBox 17: no answer after 3 tries");
    QTest::newRow("Pre edit mode") << 1 << QString();
}

void TestWindowLayout::everyControlFitsAtTheScreenSize() {
    QFETCH(int, page);
    QFETCH(QString, summary);
    FullWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.showPage(page);
    w.window.findChild<QLabel*>("updateSummaryLabel")->setText(summary);
    w.window.resize(availableSize());
    settleLayouts();
    // A window whose minimum size exceeds the screen would refuse the full resize, and this
    // comparison is what reveals it.
    QCOMPARE(w.window.size(), availableSize());
    // 12 of the 36 boxes are Tx, so the fit is checked with filled lists.
    QVERIFY(txListOf(w.window.scanPage())->rowCount() > 10);
    checkControlsFit(&w.window);
}

void TestWindowLayout::modeListPopsUpShort_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("Device Scan Page") << 0;
    QTest::newRow("Pre edit mode") << 1;
}

void TestWindowLayout::modeListPopsUpShort() {
    QFETCH(int, page);
    FullWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.showPage(page);
    // The combo box is looked up below the page shown, because the other page may hold a child of
    // the same name.
    QWidget* shown = page == 0 ? static_cast<QWidget*>(w.window.scanPage())
                               : static_cast<QWidget*>(w.window.modeEditorPage());
    auto* combo = shown->findChild<QComboBox*>("modeCombo");
    // With this many entries a list sized to its content would be far taller than the screen.
    for (int i = 0; i < 200; ++i) combo->addItem(QString("Mode %1").arg(i));
    // Nothing chosen: closing the list loads no mode.
    combo->setCurrentIndex(-1);
    combo->showPopup();
    QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), 5000);
    // The view's window is the popup itself, so its frame counts too. The height is taken while it
    // is open and checked after closing, so a failed check leaves no popup behind.
    const int height = combo->view()->window()->height();
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!combo->view()->isVisible(), 5000);
    // The limit is 384 on a screen 768 high and 270 on one 540 high.
    QVERIFY2(height <= availableSize().height() / 2, qPrintable(QString::number(height)));
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestWindowLayout)
#include "test_window_layout.moc"
