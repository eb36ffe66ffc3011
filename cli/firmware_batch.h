#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/firmware.h"
#include "protocol/address.h"

namespace orbel {

class Console;
class Logger;

// Which boxes `orbelctl firmware upload` sends the image to when it serves many.
struct BatchSelection {
    std::optional<BoxKind> allOfKind;  // --all-tx / --all-rx: every box of that kind the scan finds
    std::vector<Mac> macs;             // --mac M ...: these boxes, found by the scan
};

// How a batch from the command line ended: whether every box reported success, and the line
// saying why not ("" when the report says it all).
struct BatchRun {
    bool allDone = false;
    std::string failure;
};

// Scans, takes the selected boxes (refusing an unknown or shared MAC, or boxes of both kinds, or
// boxes the image is not for, before anything is sent), sends image to them several at once
// with per-box progress on stderr, and prints one line per box and the summary on stdout.
// type is the --type given, or none to take it from the boxes' kind.
BatchRun runBatchUpload(Console& console, Logger& log, const BatchSelection& selection,
                        std::optional<FirmwareType> type, std::vector<uint8_t> image,
                        const UploadOptions& options, int width);

}  // namespace orbel
