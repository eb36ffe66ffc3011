#pragma once

#include "net/exchange.h"
#include "net/local_interface.h"
#include "net/registry.h"
#include "net/transport.h"
#include "protocol/discovery_request.h"

namespace orbel {

class Logger;

// The console's network side as one object: the transport with its reply router, the registry
// of found boxes and the exchange over them. main makes one and hands it down; a test makes its
// own.
class Console {
public:
    // A stopped console: transport closed, registry empty.
    explicit Console(Logger& log);

    // Start-up's network steps: selects the local interface, opens the transport on its address
    // (by host name when no Ethernet address was found) and installs its broadcast address.
    // True when both sockets are open and bound.
    bool start();
    // Closes the transport (the window's close box); waits for a running exchange, so
    // interrupt() first to end it at once.
    void stop();
    // The interface selection again before a scan. An unchanged address logs
    // "---IP is no change---"; a new non-zero one reopens the transport on it. True when reopened.
    bool refreshLocalInterface();
    // The interface chosen by the last start or refresh.
    const LocalInterface& localInterface() const { return m_local; }
    // The state a scan starts from: the registry emptied.
    void resetScanState();
    // A discovery scan of kind (kScanRx, kScanTx, kScanAll) into the registry (see scanDevices).
    void scan(int kind, int scanTimeMs);

    // Ends the running work at its next request boundary and keeps new work from sending, from
    // any thread, until resume().
    void interrupt() { m_transport.interrupt(); }
    void resume() { m_transport.resume(); }

    // The parts, for the layers above and for tests.
    Logger& log() { return m_log; }
    Transport& transport() { return m_transport; }
    DeviceRegistry& registry() { return m_registry; }
    Exchanger& exchanger() { return m_exchanger; }

private:
    Logger& m_log;
    Transport m_transport;
    DeviceRegistry m_registry;
    NetworkExchanger m_exchanger;
    LocalInterface m_local;
};

}  // namespace orbel
