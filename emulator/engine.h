#pragma once

#include <atomic>

#include "emulator/config.h"

namespace orbel::boxsim {

// Runs the virtual boxes until stop becomes true (or options.durationSec passes): answers on
// UDP 9002 and TCP 9001 of every local address. Returns the process exit code.
int runBoxSim(SimOptions& options, const std::atomic<bool>& stop);

}  // namespace orbel::boxsim
