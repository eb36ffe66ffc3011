#include "gui/console_resources.h"

#include <QtCore/qresource.h>

#include <mutex>

// The resources live in a static library, so nothing registers them unless asked. The
// registration macro works only outside any namespace.
static void registerConsoleResources() { Q_INIT_RESOURCE(resources); }

namespace orbel {

void initConsoleResources() {
    static std::once_flag once;
    std::call_once(once, registerConsoleResources);
}

}  // namespace orbel
