#pragma once

#include <QString>

class QLineEdit;

namespace orbel {

// Sets up the name edit of a naming dialog: the large font, at most maxChars characters, and
// name shown all selected with the focus on it, so that typing replaces it.
void prepareNameEdit(QLineEdit* edit, const QString& name, int maxChars);

// Sets up the edit of a device name as prepareNameEdit does, limited to what a box keeps:
// kMaxDeviceNameBytes of UTF-8. A longer name is shown already cut, so that what the operator
// sees is what will be sent.
void prepareDeviceNameEdit(QLineEdit* edit, const QString& name);

}  // namespace orbel
