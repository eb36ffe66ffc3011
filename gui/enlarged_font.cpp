/*
 * Starts at a pixel size of cellHeight and steps down until the font's full height fits or 1 is
 * reached.
 */
#include "gui/enlarged_font.h"

#include <QFontMetrics>

namespace orbel {

QFont enlargedFont(const QFont& base, int cellHeight) {
    QFont font(base);
    int pixels = cellHeight;
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(font).height() > cellHeight) {
        font.setPixelSize(--pixels);
    }
    return font;
}

}  // namespace orbel
