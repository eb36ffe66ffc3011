#pragma once

#include "modes/commit.h"

// The console's executor: each command goes to the box through the broadcast-form identity
// commands of its kind, and each acknowledged record is written back into the registry.
class DeviceUpdateExecutor : public UpdateExecutor {
public:
    int send(const IdentityCommand& command) override;
    void writeBack(int tx, int index, const DeviceInfo& record) override;
};
