#pragma once

#include <QFont>

// The font of a message or name text: base with a character cell at most cellHeight pixels high.
QFont enlargedFont(const QFont& base, int cellHeight);

// The cell height the message dialogs and the Change Name dialog use.
constexpr int ENLARGED_FONT_HEIGHT = 23;
