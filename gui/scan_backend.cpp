/*
 * Forwards both scan hooks to the network layer through lambdas that capture no state.
 */
#include "gui/scan_backend.h"

#include "net/console_session.h"
#include "net/discovery.h"

namespace orbel {

ScanBackend networkScanBackend() {
    return {[] { IptvRefreshLocalInterface(nullptr); },
            [](int kind, int milliseconds) { IptvScanDevices(kind, milliseconds); }};
}

}  // namespace orbel
