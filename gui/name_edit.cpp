#include "gui/name_edit.h"

#include <QLineEdit>

#include "gui/enlarged_font.h"

namespace orbel {

void prepareNameEdit(QLineEdit* edit, const QString& name, int maxChars) {
    edit->setFont(enlargedFont(edit->font(), kEnlargedFontHeight));
    edit->setMaxLength(maxChars);
    edit->setText(name);
    edit->setFocus();
    edit->selectAll();
}

}  // namespace orbel
