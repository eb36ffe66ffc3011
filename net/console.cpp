/*
 * Joins the transport, the registry of found boxes and the exchanger into one console, and drives
 * its start, interface changes and scans. Both start and refreshLocalInterface select an
 * interface, record it and, if it is usable, open the transport on it through openOn; scans then
 * fill the registry over that transport. One lock is held briefly around the interface choice and
 * result, the other for a whole scan.
 */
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
      m_exchanger(m_transport, log, [this](const Mac& mac) -> std::optional<Ipv4> {
          // This comes before the shared-MAC check because its discovery passes may add the very
          // record that shows a second box with this MAC.
          const std::optional<Ipv4> found = locateBox(m_transport, m_registry, mac, kLocatePasses);
          // A command by a MAC that several boxes carry would reach every one of them.
          if (const std::optional<SharedMac> shared = m_registry.sharedMac(mac)) {
              m_log.warning("%s\n", sharedMacRefusal(*shared).c_str());
              return std::nullopt;
          }
          return found;
      }) {
    ReplyRouter& router = m_transport.router();
    router.setAddressBook(&m_registry);
    router.setAsker([this](const Ipv4& address) {
        sendDiscovery(m_transport, address, discoveryFilterFor(kScanAll));
    });
}

// Members are destroyed in reverse order of declaration, so m_registry goes before m_transport and
// the router must drop its pointer first.
Console::~Console() { m_transport.router().setAddressBook(nullptr); }

std::string ConsoleStart::description() const {
    switch (status) {
        case Status::Started:
            return {};
        case Status::NoInterface:
            return local.description();
        case Status::PortsClosed:
            return "the console's ports 9001/9002 could not be opened";
        case Status::OtherInterface:
            return "the running console talks through " + local.name + ", not " +
                   requestedInterface + "; name " + local.name +
                   " or none, or choose the interface in the window";
    }
    return {};
}

ConsoleStart Console::start() {
    const LocalInterface local = selectLocalInterface(m_log, interfaceChoice());
    // Recorded before it is tested, so that localInterface() can also tell why no interface was
    // usable.
    setLocal(local);
    if (!local) {
        m_log.warning("%s\n", local.description().c_str());
        return {ConsoleStart::Status::NoInterface, local, {}};
    }
    openOn(local);
    if (!m_transport.isOpen()) return {ConsoleStart::Status::PortsClosed, local, {}};
    return {ConsoleStart::Status::Started, local, {}};
}

void Console::stop() { m_transport.close(); }

bool Console::refreshLocalInterface() {
    const LocalInterface local = selectLocalInterface(m_log, interfaceChoice());
    setLocal(local);
    if (!local) {
        m_log.warning("%s\n", local.description().c_str());
        m_transport.close();
        return false;
    }
    // The address alone is not enough: a transport that was closed, by stop() for instance, is
    // reopened even on the same address.
    if (m_transport.isOpen() && m_transport.localAddress() == local.localIp) {
        m_log.debug("---IP is no change---\n");
        return false;
    }
    openOn(local);
    return true;
}

// Opening closes whatever was open first.
void Console::openOn(const LocalInterface& local) {
    m_log.info("%s\n", local.description().c_str());
    m_transport.open(local.localIp);
    m_transport.setBroadcastAddress(local.broadcastIp);
}

// Returns a copy made under the lock, so the caller can read it while another thread refreshes the
// interface.
LocalInterface Console::localInterface() const {
    std::lock_guard<std::mutex> lock(m_interfaceLock);
    return m_local;
}

void Console::setLocal(const LocalInterface& local) {
    std::lock_guard<std::mutex> lock(m_interfaceLock);
    m_local = local;
}

void Console::setInterfaceChoice(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_interfaceLock);
    m_interfaceChoice = name;
}

std::string Console::interfaceChoice() const {
    std::lock_guard<std::mutex> lock(m_interfaceLock);
    return m_interfaceChoice;
}

void Console::resetScanState() { m_registry.clear(); }

std::optional<Ipv4> Console::findBox(const Mac& mac) {
    if (!m_transport.isOpen()) return std::nullopt;
    // Qualified because the member function of the same name hides the namespace one.
    return orbel::findBox(m_transport, mac, 1);
}

void Console::scanAfresh(int kind, int scanTimeMs) {
    // The mutex is recursive because scan() takes it again on this thread. Holding it here keeps
    // another scan from getting in between the clearing and the filling.
    std::lock_guard<std::recursive_mutex> scanning(m_scanLock);
    resetScanState();
    scan(kind, scanTimeMs);
}

void Console::scan(int kind, int scanTimeMs) {
    std::lock_guard<std::recursive_mutex> scanning(m_scanLock);
    // Without a usable interface the transport stays closed: there is nobody to ask.
    if (!m_transport.isOpen()) {
        m_log.warning("no scan: the console's sockets are not open\n");
        return;
    }
    // The time becomes scanTimeMs / 1000 + 1 passes of one second: 3000 gives four passes, and 0
    // still gives one.
    scanDevices(m_transport, m_registry, kind, scanTimeMs);
}

}  // namespace orbel
