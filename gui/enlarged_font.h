#pragma once

#include <QFont>

namespace orbel {

// The font of a message or name text: base with a character cell at most cellHeight pixels high.
QFont enlargedFont(const QFont& base, int cellHeight);

// The cell height of the message dialogs' texts and of the name edits.
constexpr int kEnlargedFontHeight = 23;

}  // namespace orbel
