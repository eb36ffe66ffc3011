#include "net/console.h"

#include "log/logger.h"
#include "net/discovery.h"

namespace orbel {

namespace {

// Discovery passes a broadcast-form command may spend finding a box the registry does not know.
constexpr int kLocatePasses = 2;

}  // namespace

Console::Console(Logger& log)
    : m_log(log),
      m_transport(log),
      m_registry(log),
      m_exchanger(m_transport, log, [this](const Mac& mac) {
          return locateBox(m_transport, m_registry, mac, kLocatePasses);
      }) {}

bool Console::start() {
    m_local = selectLocalInterface(m_log);
    if (m_local.ethernetFound && !m_local.localIp.isZero()) {
        m_transport.open(m_local.localIp);
    } else {
        m_transport.openByHostName();
    }
    m_transport.setBroadcastAddress(m_local.broadcastIp);
    return m_transport.isOpen();
}

void Console::stop() { m_transport.close(); }

bool Console::refreshLocalInterface() {
    m_local = selectLocalInterface(m_log);
    if (m_transport.localAddress() == m_local.localIp) {
        m_log.debug("---IP is no change---\n");
        return false;
    }
    if (m_local.localIp.isZero()) return false;
    m_transport.close();
    m_transport.open(m_local.localIp);
    m_transport.setBroadcastAddress(m_local.broadcastIp);
    return true;
}

void Console::resetScanState() { m_registry.clear(); }

void Console::scan(int kind, int scanTimeMs) {
    scanDevices(m_transport, m_registry, kind, scanTimeMs);
}

}  // namespace orbel
