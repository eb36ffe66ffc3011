#include "gui/name_edit.h"

#include <QLineEdit>

#include "gui/enlarged_font.h"
#include "gui/name_bytes.h"

namespace orbel {

void prepareNameEdit(QLineEdit* edit, const QString& name, int maxChars) {
    edit->setFont(enlargedFont(edit->font(), kEnlargedFontHeight));
    edit->setMaxLength(maxChars);
    edit->setText(name);
    edit->setFocus();
    edit->selectAll();
}

void prepareDeviceNameEdit(QLineEdit* edit, const QString& name) {
    // Every character takes at least one byte, so the byte limit is also a character limit.
    prepareNameEdit(edit, fitUtf8(name, kMaxDeviceNameBytes), kMaxDeviceNameBytes);
    edit->setValidator(new Utf8SizeValidator(kMaxDeviceNameBytes, edit));
}

}  // namespace orbel
