#pragma once

namespace orbel {

// Registers the console's images (the row-height bitmap, the icon); safe to call more than once.
void initConsoleResources();

}  // namespace orbel
