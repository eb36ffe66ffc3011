/*
 * Writes a box's acknowledged group id or name into the registry's records and only then emits
 * boxChanged, so that a page which reads the registry in response finds the new value instead of
 * the old one.
 */
#include "gui/box_changes.h"

#include <cstring>

#include "net/registry.h"

namespace orbel {

BoxChanges::BoxChanges(DeviceRegistry& registry, QObject* parent)
    : QObject(parent), m_registry(registry) {}

void BoxChanges::groupIdSet(const Mac& mac, int groupId) {
    m_registry.updateBox(
        mac, [groupId](DeviceInfo& info) { info.groupId = static_cast<uint16_t>(groupId); });
    emit boxChanged(mac);
}

void BoxChanges::nameSet(const Mac& mac, const std::array<uint8_t, 32>& nameField) {
    m_registry.updateBox(mac, [&nameField](DeviceInfo& info) {
        std::memcpy(info.name, nameField.data(), sizeof(info.name));
    });
    emit boxChanged(mac);
}

void BoxChanges::announce(const Mac& mac) { emit boxChanged(mac); }

}  // namespace orbel
