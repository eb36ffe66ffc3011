#include "gui/warning_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "gui/control_id.h"
#include "gui/enlarged_font.h"
#include "gui/message_dialogs.h"

namespace {

constexpr int kMessageId = 1142;
// The widest and tallest the message area may grow to, in pixels.
constexpr int kMaxMessageWidth = 900;
constexpr int kMaxMessageHeight = 560;

// Grows the message area (and the dialog around it) to hold text in the font the dialog will
// give it when it initialises.
void fitToMessage(OK& dialog, const QString& text) {
    auto* label = controlById<QLabel>(&dialog, kMessageId);
    auto* button = controlById<QPushButton>(&dialog, IDOK);
    if (label == nullptr || button == nullptr) return;
    const QFontMetrics metrics(enlargedFont(label->font(), ENLARGED_FONT_HEIGHT));
    const QRect area = label->geometry();
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;

    int width = area.width();
    for (const QString& line : text.split('\n'))
        width = qMax(width, metrics.horizontalAdvance(line));
    width = qMin(width + 2 * metrics.averageCharWidth(), kMaxMessageWidth);
    width = qMax(width, area.width());
    const int needed =
        metrics.boundingRect(QRect(0, 0, width, kMaxMessageHeight), flags, text).height();
    const int height = qMin(qMax(needed + metrics.height() / 2, area.height()), kMaxMessageHeight);
    if (width == area.width() && height == area.height()) return;

    const int grownWidth = width - area.width();
    const int grownHeight = height - area.height();
    const QSize size(dialog.width() + grownWidth, dialog.height() + grownHeight);
    dialog.setFixedSize(size);
    label->setGeometry(area.x(), area.y(), width, height);
    button->move(button->x() + grownWidth / 2, button->y() + grownHeight);
}

}  // namespace

void showWarning(QWidget* parent, const QString& text) {
    OK warning(parent);
    warning.setTitle("warning");
    warning.setMessage(text);
    fitToMessage(warning, text);
    warning.exec();
}
