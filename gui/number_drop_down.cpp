#include "gui/number_drop_down.h"

#include <QAbstractItemView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>

namespace orbel {

namespace {

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

NumberDropDown::NumberDropDown(QWidget* parent)
    : DropDownComboBox(parent), m_validator(new QIntValidator(0, 0, this)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Completion would turn a typed "2" into "20".
    setCompleter(nullptr);
    setValidator(m_validator);
    // Styles that open the list as a menu show every entry at once, however many there are.
    setStyleSheet("combobox-popup: 0;");
    setMaxVisibleItems(kVisibleRows);
    view()->installEventFilter(this);
    connect(view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showHighlighted(); });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (m_choosing && index >= 0) choose(itemText(index));
    });
    // The report of a list closed just before it was opened again ends nothing.
    connect(this, &DropDownComboBox::listClosed, this, [this] {
        if (!view()->isVisible()) m_choosing = false;
    });
}

void NumberDropDown::open(const QStringList& choices, const QString& value, int maximum) {
    m_validator->setRange(0, maximum);
    lineEdit()->setMaxLength(QString::number(maximum).size());
    clear();
    addItems(choices);
    m_typed.clear();
    setCurrentIndex(findText(value));
    setEditText(value);
    m_choosing = true;
    showPopup();
}

bool NumberDropDown::eventFilter(QObject* watched, QEvent* event) {
    const bool keyEvent =
        event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (watched == view() && m_choosing && keyEvent) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter and Escape are claimed before the list's own handling would take the
        // highlighted entry or close it as a choice.
        if (event->type() == QEvent::ShortcutOverride) {
            if (!isEnter(key->key()) && key->key() != Qt::Key_Escape) return false;
            event->accept();
            return true;
        }
        if (listKey(key)) return true;
    }
    return DropDownComboBox::eventFilter(watched, event);
}

bool NumberDropDown::listKey(QKeyEvent* key) {
    if (isEnter(key->key())) {
        QString text = lineEdit()->text();
        int pos = 0;
        if (m_validator->validate(text, pos) == QValidator::Acceptable) {
            hidePopup();
            choose(QString::number(text.toInt()));
        }
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        hidePopup();
        return true;
    }
    if (key->key() == Qt::Key_Backspace) {
        typeText(m_typed.chopped(qMin<qsizetype>(1, m_typed.size())));
        return true;
    }
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    // Any other printable key goes to the field, never to the list's own search, which would
    // jump from the highlighted entry to the next one starting with that digit.
    QString typed = m_typed + text;
    int pos = 0;
    if (m_validator->validate(typed, pos) == QValidator::Acceptable) typeText(typed);
    return true;
}

void NumberDropDown::typeText(const QString& text) {
    m_typed = text;
    setEditText(text);
    const int index = findText(text);
    m_highlightingTyped = true;
    view()->setCurrentIndex(index >= 0 ? model()->index(index, modelColumn()) : QModelIndex());
    if (index >= 0) view()->scrollTo(view()->currentIndex());
    m_highlightingTyped = false;
}

void NumberDropDown::showHighlighted() {
    if (m_highlightingTyped || !m_choosing) return;
    const QModelIndex current = view()->currentIndex();
    if (!current.isValid()) return;
    m_typed.clear();
    setEditText(current.data().toString());
}

void NumberDropDown::choose(const QString& text) {
    if (!m_choosing) return;
    m_choosing = false;
    emit numberChosen(text);
}

}  // namespace orbel
