/*
 * Carries out an Update's commands: send picks the Tx or Rx call for the command's field and
 * returns its status unchanged, while writeBack hands a record to the registry.
 */
#include "modes/device_update.h"

#include "device/rx_commands.h"
#include "device/tx_commands.h"

int DeviceUpdateExecutor::send(const IdentityCommand& command) {
    // Every identity command of an Update is addressed by MAC in the broadcast form.
    static constexpr uint8_t kBroadcast[4] = {255, 255, 255, 255};
    const uint8_t* mac = command.mac.data();
    switch (command.field) {
        case IdentityField::Name:
            // No length goes with the name, only a pointer to the fixed-size field.
            return command.tx ? IptvTxSetDeviceName(kBroadcast, command.name.data(), mac)
                              : IptvRxSetDeviceName(kBroadcast, command.name.data(), mac);
        case IdentityField::GroupId:
            return command.tx ? IptvTxSetGroupId(kBroadcast, command.value, mac)
                              : IptvRxSetGroupId(kBroadcast, command.value, mac);
        case IdentityField::DeviceId:
            break;
    }
    // DeviceId leaves the switch to end here; a new field without its own return would also be
    // sent as a device id.
    return command.tx ? IptvTxSetDeviceId(kBroadcast, command.value, mac)
                      : IptvRxSetDeviceId(kBroadcast, command.value, mac);
}

void DeviceUpdateExecutor::writeBack(int tx, int index, const DeviceInfo& record) {
    IptvUpdateDeviceInfo(tx, index, &record);
}
