/*
 * Builds its dialogs on the stack from generated forms and runs them modally, so a call returns
 * only once the operator has closed the dialog. Warnings and reports go through runMessage,
 * questions through their own two-button form; both use showText. Only a report is then enlarged,
 * and only after showText, because the measuring reads the label's text and font.
 */
#include "gui/message_dialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "gui/enlarged_font.h"
#include "ui_message_dialog.h"
#include "ui_question_dialog.h"

namespace orbel {

namespace {

// The widest and tallest a report's message area may grow to, in pixels.
constexpr int kMaxMessageWidth = 900;
constexpr int kMaxMessageHeight = 560;

// Titles the dialog and shows text in the message area in the large font.
void showText(QDialog* dialog, QLabel* message, const QString& text) {
    dialog->setWindowTitle("warning");
    message->setText(text);
    message->setFont(enlargedFont(message->font(), kEnlargedFontHeight));
}

// Grows the message area, and the dialog around it, to hold its text.
void fitToMessage(QDialog* dialog, QLabel* message, QPushButton* button) {
    const QString text = message->text();
    const QFontMetrics metrics(message->font());
    const QRect area = message->geometry();
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;

    int width = area.width();
    for (const QString& line : text.split('\n'))
        width = qMax(width, metrics.horizontalAdvance(line));
    // Two average characters of margin are added before the cap: with 8-pixel characters a
    // 500-pixel line asks for 516, while a 1000-pixel line asks for 1016, gets 900 and has to
    // wrap.
    width = qMin(width + 2 * metrics.averageCharWidth(), kMaxMessageWidth);
    width = qMax(width, area.width());
    // Measured at the final width, which decides how many lines the text wraps into.
    const int needed =
        metrics.boundingRect(QRect(0, 0, width, kMaxMessageHeight), flags, text).height();
    const int height = qMin(qMax(needed + metrics.height() / 2, area.height()), kMaxMessageHeight);
    if (width == area.width() && height == area.height()) return;

    const int grownWidth = width - area.width();
    const int grownHeight = height - area.height();
    dialog->setFixedSize(dialog->width() + grownWidth, dialog->height() + grownHeight);
    message->setGeometry(area.x(), area.y(), width, height);
    // Half the added width keeps the button as centred as it was, and the full added height keeps
    // it below the message: growth of 216 by 100 moves it 108 right and 100 down.
    button->move(button->x() + grownWidth / 2, button->y() + grownHeight);
}

void runMessage(QWidget* parent, const QString& text, bool fit) {
    QDialog dialog(parent);
    Ui::MessageDialog ui;
    ui.setupUi(&dialog);
    QObject::connect(ui.okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    showText(&dialog, ui.messageLabel, text);
    if (fit) fitToMessage(&dialog, ui.messageLabel, ui.okButton);
    dialog.exec();
}

}  // namespace

void showWarning(QWidget* parent, const QString& text) { runMessage(parent, text, false); }

void showReport(QWidget* parent, const QString& text) { runMessage(parent, text, true); }

bool askQuestion(QWidget* parent, const QString& text) {
    return askQuestion(parent, text, QString(), QString());
}

bool askQuestion(QWidget* parent, const QString& text, const QString& ok, const QString& cancel) {
    QDialog dialog(parent);
    Ui::QuestionDialog ui;
    ui.setupUi(&dialog);
    // An empty label keeps the form's own button text, which the shorter overload relies on.
    if (!ok.isEmpty()) ui.okButton->setText(ok);
    if (!cancel.isEmpty()) ui.cancelButton->setText(cancel);
    QObject::connect(ui.okButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(ui.cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    showText(&dialog, ui.messageLabel, text);
    // Escape and the close box reject the dialog, so they count as Cancel.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace orbel
