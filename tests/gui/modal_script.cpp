/*
 * Drives modal dialogs from a timer while the code under test is blocked inside them. Polling
 * notices each newly shown modal window, records its description and gives it the next step of the
 * script, so steps are matched to dialogs by order of appearance. The step builders press buttons
 * or type text, and share the dialog description with the script for their failure messages.
 */
#include "modal_script.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>

namespace orbel {

namespace {

constexpr int kPollMs = 10;
// Thirty seconds of polling: every script ends by itself.
constexpr int kMaxTicks = 3000;

}  // namespace

ModalScript::ModalScript(std::vector<Step> steps)
    : m_steps(std::move(steps)), m_timer(new QTimer(qApp)) {
    // Dialogs already open belong to someone else; marking them handled keeps them from using up a
    // step.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isModal() && window->isVisible()) m_handled.emplace_back(window);
    }
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { poll(); });
    m_timer->start(kPollMs);
}

// The timer's callback holds this object, so the timer must not outlive it.
ModalScript::~ModalScript() { delete m_timer; }

void ModalScript::poll() {
    if (++m_ticks > kMaxTicks) {
        m_timer->stop();
        return;
    }
    // A dialog deleted or closed since is done with.
    std::erase_if(m_handled, [](const QPointer<QWidget>& dialog) {
        return dialog.isNull() || !dialog->isVisible();
    });
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (std::find(m_handled.begin(), m_handled.end(), modal) != m_handled.end()) return;
    m_handled.emplace_back(modal);
    m_seen << describeDialog(modal);
    const size_t index = static_cast<size_t>(m_seen.size()) - 1;
    // A dialog beyond the script gets Escape, so that it does not block the test.
    Step step = index < m_steps.size()
                    ? m_steps[index]
                    : Step([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    QPointer<QWidget> dialog(modal);
    // The step runs from its own event, after poll() has returned, so polling goes on if the step
    // opens another dialog.
    QTimer::singleShot(0, modal, [step, dialog] {
        if (dialog != nullptr) step(dialog);
    });
}

ModalScript::Step pressButton(const QString& name) {
    return [name](QWidget* dialog) {
        auto* button = dialog->findChild<QPushButton*>(name);
        if (button == nullptr) {
            // A standard message box names none of its buttons: its OK is its default button.
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                button = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
        }
        // On failure this leaves only the lambda: nothing is clicked.
        QVERIFY2(button != nullptr, qPrintable(describeDialog(dialog)));
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

ModalScript::Step typeAndPress(const QString& text, const QString& button) {
    return [text, button](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit != nullptr);
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        if (text.isEmpty()) {
            edit->clear();
        } else if (ascii) {
            QTest::keyClicks(edit, text);
        } else {
            // Key events carry Latin-1 only: other text arrives as an input method would put it.
            edit->insert(text);
        }
        pressButton(button)(dialog);
    };
}

// The text of a label named messageLabel wins over a message box's own.
QString describeDialog(const QWidget* dialog) {
    QString message;
    if (const auto* box = qobject_cast<const QMessageBox*>(dialog)) message = box->text();
    if (const auto* label = dialog->findChild<QLabel*>("messageLabel")) message = label->text();
    return message.isNull() ? dialog->windowTitle() : dialog->windowTitle() + ": " + message;
}

}  // namespace orbel
