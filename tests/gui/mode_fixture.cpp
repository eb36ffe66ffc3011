/*
 * Gives a test its own mode file by pointing XDG_DATA_HOME at a temporary folder, and drives combo
 * boxes through their open lists. The helpers that add or read modes each build a new store on
 * that file, so they share no store object, while bytes() reads the file directly. Build the
 * folder before the pages that are to use it.
 */
#include "mode_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QtTest>

#include "gui/drop_down_combo.h"
#include "ui_test_support.h"

namespace orbel {

ModeFolder::ModeFolder()
    : m_previous(qgetenv("XDG_DATA_HOME")),
      m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    // The initialisers have already kept the old value by now; setting the variable any earlier
    // would save the temporary path instead.
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
}

ModeFolder::~ModeFolder() {
    // qgetenv returns an empty array both for an unset and for an empty variable, so the flag
    // decides between restoring and removing it.
    if (m_hadPrevious) {
        qputenv("XDG_DATA_HOME", m_previous);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

void ModeFolder::add(const std::string& name, const std::vector<DeviceRow>& tx,
                     const std::vector<DeviceRow>& rx) const {
    const VectorRowList txRows(tx);
    const VectorRowList rxRows(rx);
    QVERIFY(store().addMode(name, txRows, rxRows).ok());
}

QStringList ModeFolder::names() const {
    std::vector<std::string> names;
    store().modeNames(names);
    QStringList list;
    for (const std::string& name : names) list << QString::fromStdString(name);
    return list;
}

std::vector<DeviceRow> ModeFolder::rows(const std::string& name, bool tx) const {
    VectorRowList txRows;
    VectorRowList rxRows;
    store().readMode(name, txRows, rxRows);
    return tx ? txRows.rows() : rxRows.rows();
}

QByteArray ModeFolder::bytes() const {
    // The local file hides the method of the same name, hence this->.
    QFile file(QString::fromStdString(this->file()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void chooseComboEntry(QComboBox* combo, const QString& text) {
    auto* dropDown = qobject_cast<DropDownComboBox*>(combo);
    QVERIFY(dropDown != nullptr);
    // Watching starts before the list opens, so that no closing can be missed.
    QSignalSpy closed(dropDown, &DropDownComboBox::listClosed);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 2000);
    if (text.isEmpty()) {
        QTest::keyClick(view, Qt::Key_Escape);
    } else {
        const int index = combo->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        // This only moves the highlight; the Return key then makes the choice, as it would for an
        // operator.
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
    }
    // The page's handler runs before the spy sees the (queued) list closing.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 2000);
}

QStringList comboEntries(const QComboBox* combo) {
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    return entries;
}

void addModeBoxes(DeviceRegistry& registry) {
    addBox(registry, {1, "Camera A", 1, 1, 0x01, 1});
    addBox(registry, {1, "Camera B", 2, 2, 0x02, 2});
    addBox(registry, {0, "Screen 1", 1, 1, 0x11, 11});
}

}  // namespace orbel
