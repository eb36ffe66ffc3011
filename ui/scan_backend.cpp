/*
 * Supplies two callables that forward to the real interface refresh and device scan.
 */
#include "ui/scan_backend.h"

#include "core/console_session.h"
#include "core/discovery.h"

ScanBackend networkScanBackend() {
    return {[] { IptvRefreshLocalInterface(nullptr); },
            [](int kind, int milliseconds) { IptvScanDevices(kind, milliseconds); }};
}
