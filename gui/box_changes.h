#pragma once

#include <QObject>
#include <array>
#include <cstdint>

#include "protocol/address.h"

namespace orbel {

class DeviceRegistry;

// How the window's pages hear that a box's settings changed outside their own lists (a route on
// the matrix, a restore, a factory reset), so that every page shows one state. The change is
// written into the registry's records of the box first; the pages then redraw that box.
class BoxChanges : public QObject {
    Q_OBJECT
public:
    explicit BoxChanges(DeviceRegistry& registry, QObject* parent = nullptr);

    // The box acknowledged a new group id / name: its records say so, and boxChanged follows.
    void groupIdSet(const Mac& mac, int groupId);
    void nameSet(const Mac& mac, const std::array<uint8_t, 32>& nameField);
    // Something else of the box changed (its records are already right, or cannot say it).
    void announce(const Mac& mac);

signals:
    // The registry's records of mac changed; pages redraw the box's rows.
    void boxChanged(orbel::Mac mac);

private:
    DeviceRegistry& m_registry;
};

}  // namespace orbel
