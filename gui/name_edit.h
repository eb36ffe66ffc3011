#pragma once

#include <QString>

class QLineEdit;

namespace orbel {

// Sets up the name edit of a naming dialog: the large font, at most maxChars characters, and
// name shown all selected with the focus on it, so that typing replaces it.
void prepareNameEdit(QLineEdit* edit, const QString& name, int maxChars);

}  // namespace orbel
