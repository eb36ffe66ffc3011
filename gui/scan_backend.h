#pragma once

#include <functional>

namespace orbel {

// What a scan does on the network. The console uses networkScanBackend; page tests that must
// not touch a network give their own.
struct ScanBackend {
    // Before each scan, on the page's thread: runs the interface selection again and reopens
    // the transport when the local address changed.
    std::function<void()> reselectInterface;
    // On the scan thread: the discovery scan of the given kind and length in milliseconds.
    std::function<void(int kind, int milliseconds)> scanDevices;
};

// The real scan over the console's transport.
ScanBackend networkScanBackend();

}  // namespace orbel
