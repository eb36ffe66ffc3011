#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QTimer;
class QWidget;

namespace orbel {

// Answers the modal dialogs that open while it lives, one step per dialog, in order, for half a
// minute at most. Each step runs from the event loop (not from inside another step), so a step
// may open further dialogs. A dialog gets one step: when it is the active modal dialog again
// after one it opened has closed, it is not answered twice; once closed, a dialog that opens
// again is a new one, and so is a new dialog at the address of a deleted one. The modal dialogs
// already open when the script starts are the test's own and are left alone. Dialogs beyond the
// steps are closed with Escape.
class ModalScript {
public:
    using Step = std::function<void(QWidget* dialog)>;

    explicit ModalScript(std::vector<Step> steps = {});
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // Every dialog seen so far, as "title: message" (the message area of the message dialogs
    // and of a message box; the caption alone for other dialogs).
    const QStringList& seen() const { return m_seen; }

private:
    void poll();

    std::vector<Step> m_steps;
    // The open dialogs answered, or open when the script started.
    std::vector<QPointer<QWidget>> m_handled;
    QStringList m_seen;
    QTimer* m_timer;
    int m_ticks = 0;
};

// A step that presses the push button with the given name ("okButton", "cancelButton").
ModalScript::Step pressButton(const QString& name);

// A step that types text into the dialog's line edit (replacing what is selected; an empty
// text clears it) and then presses the button with the given name.
ModalScript::Step typeAndPress(const QString& text, const QString& button);

// The "title: message" line of a dialog, as ModalScript::seen() keeps it.
QString describeDialog(const QWidget* dialog);

}  // namespace orbel
