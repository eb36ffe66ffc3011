#include "gui/console_resources.h"

#include <QtCore/qresource.h>

#include <mutex>

// The resources live in a static library, so nothing registers them unless asked.
static void registerResources() { Q_INIT_RESOURCE(resources); }

void initConsoleResources() {
    static std::once_flag once;
    std::call_once(once, registerResources);
}
