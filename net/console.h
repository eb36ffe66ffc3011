#pragma once

#include <mutex>
#include <string>

#include "net/exchange.h"
#include "net/local_interface.h"
#include "net/registry.h"
#include "net/transport.h"
#include "protocol/discovery_request.h"

namespace orbel {

class Logger;

// How a start of the console ended.
struct ConsoleStart {
    // Why the console is not ready, or that it is.
    enum class Status {
        Started,         // an interface is chosen and both sockets are open
        NoInterface,     // no usable interface (or the named one cannot be used): nothing opened
        PortsClosed,     // the ports 9001/9002 could not be opened (another program holds them?)
        OtherInterface,  // the running console a command went to talks through another interface
    };
    Status status = Status::Started;
    // The interface chosen, or why none was.
    LocalInterface local;
    // For OtherInterface: the interface the command named.
    std::string requestedInterface;

    explicit operator bool() const { return status == Status::Started; }
    // One line for the operator saying what is wrong (empty when started).
    std::string description() const;
};

// The console's network side as one object: the transport with its reply router, the registry
// of found boxes and the exchange over them. main makes one and hands it down; a test makes its
// own.
class Console {
public:
    // A stopped console: transport closed, registry empty.
    explicit Console(Logger& log);
    // The receiver thread outlives the registry: it stops asking it first.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Start-up's network steps: selects the local interface (the chosen one, see
    // setInterfaceChoice), opens the transport on its address, installs its broadcast address
    // and resets both parsers. Without a usable interface nothing is opened, so nothing can be
    // sent.
    ConsoleStart start();
    // Closes the transport (the window's close box); waits for a running exchange, so
    // interrupt() first to end it at once.
    void stop();
    // The interface selection again before a scan. An unchanged address logs
    // "---IP is no change---"; a new one reopens the transport on it; no usable interface
    // closes it, so the scan sends nothing. True when reopened.
    bool refreshLocalInterface();
    // The interface chosen by the last start or refresh (or why none was).
    LocalInterface localInterface() const;
    // The interface the operator named; empty for the automatic choice. Used from the next
    // start or refresh on; callable from any thread.
    void setInterfaceChoice(const std::string& name);
    std::string interfaceChoice() const;
    // The state a scan starts from: the registry emptied.
    void resetScanState();
    // A discovery scan of kind (kScanRx, kScanTx, kScanAll) into the registry (see scanDevices).
    void scan(int kind, int scanTimeMs);
    // The registry emptied and a scan into it, while no other scan of this console runs: the
    // window and an orbelctl it serves may both scan, and neither sees the other's half-emptied
    // registry. A second scan waits for the first.
    void scanAfresh(int kind, int scanTimeMs);
    // Where the box with mac answers now, by one discovery pass; the registry is left as it is.
    std::optional<Ipv4> findBox(const Mac& mac);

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
    void setLocal(const LocalInterface& local);
    void openOn(const LocalInterface& local);

    Logger& m_log;
    Transport m_transport;
    DeviceRegistry m_registry;
    NetworkExchanger m_exchanger;
    // Held for a whole scan, by scan and scanAfresh.
    std::recursive_mutex m_scanLock;
    // Guards the interface choice and the chosen interface: the window sets the one and reads
    // the other while its worker refreshes them.
    mutable std::mutex m_interfaceLock;
    std::string m_interfaceChoice;
    LocalInterface m_local;
};

}  // namespace orbel
