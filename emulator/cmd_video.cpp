// Codes 257 to 269 of the two sets: a transmitter's bitrates, output path, downscaling and
// code-259 record; a receiver's screen and on-screen display modes, the address of the
// transmitter it shows and its code-259 byte.
#include "emulator/commands.h"

namespace {

constexpr size_t kEntrySize = 128;

std::optional<BoxAnswer> txSetBitrate(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 3, [&box](const uint8_t* v) {
        if (v[0] < 3) {
            box.settings.bitrate[v[0]] = static_cast<uint16_t>((v[1] << 8) | v[2]);
        } else {
            box.notes.push_back("bitrate for unknown class " + std::to_string(v[0]) + " ignored");
        }
    });
}

// Byte 0 repeats the class asked for; an unknown class reads as 0 Kbps.
std::optional<BoxAnswer> txGetBitrate(BoxState& box, const BoxRequest& request) {
    const uint8_t cls = request.payload.empty() ? 0 : request.payload[0];
    std::vector<uint8_t> p{cls};
    appendBe16(p, cls < 3 ? box.settings.bitrate[cls] : 0);
    return answerTo(request, p);
}

std::optional<BoxAnswer> txSetOutputPath(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 1,
                      [&box](const uint8_t* v) { box.settings.outputPath = v[0]; });
}

std::optional<BoxAnswer> txGetOutputPath(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, box.settings.outputPath});
}

std::optional<BoxAnswer> txSetDownscale(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 2, [&box](const uint8_t* v) {
        if (v[0] < 2) {
            box.settings.downscale[v[0]] = v[1];
        } else {
            box.notes.push_back("downscale of unknown source class " + std::to_string(v[0]) +
                                " ignored");
        }
    });
}

std::optional<BoxAnswer> txGetDownscale(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, box.settings.downscale[0], box.settings.downscale[1]});
}

// Status, the 4-byte value, the entry count and that many 128-byte entries; entry k is
// filled with the byte k + 1 so that a reader can tell them apart.
std::optional<BoxAnswer> txGetParam259(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p{box.faults.statusByte};
    appendBe32(p, box.readings.param259);
    const int n = box.readings.param259Entries;
    p.push_back(static_cast<uint8_t>(n));
    for (int k = 0; k < n; ++k) p.insert(p.end(), kEntrySize, static_cast<uint8_t>(k + 1));
    return answerTo(request, p);
}

std::optional<BoxAnswer> rxSetScreen(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 1, [&box](const uint8_t* v) { box.settings.screen = v[0]; });
}

std::optional<BoxAnswer> rxGetScreen(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, box.settings.screen});
}

std::optional<BoxAnswer> rxSetOsd(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 1, [&box](const uint8_t* v) { box.settings.osd = v[0]; });
}

std::optional<BoxAnswer> rxGetOsd(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {box.settings.osd, 0});
}

// The first transmitter with the receiver's group id; 0.0.0.0 when there is none.
std::optional<BoxAnswer> rxGetTxAddress(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p(4, 0);
    if (request.boxes != nullptr) {
        for (const BoxState& other : *request.boxes) {
            if (other.deviceType == BOX_TX && other.groupId == box.groupId) {
                p.assign(other.ip, other.ip + 4);
                break;
            }
        }
    }
    return answerTo(request, p);
}

std::optional<BoxAnswer> rxGetParam259(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, static_cast<uint8_t>(box.readings.param259)});
}

}  // namespace

void registerVideoCommands(CommandTable& table) {
    table.addFor(BOX_TX, 257, txSetBitrate);
    table.addFor(BOX_TX, 259, txGetParam259);
    table.addFor(BOX_TX, 261, txSetOutputPath);
    table.addFor(BOX_TX, 263, txSetDownscale);
    table.addFor(BOX_TX, 265, txGetBitrate);
    table.addFor(BOX_TX, 267, txGetOutputPath);
    table.addFor(BOX_TX, 269, txGetDownscale);

    table.addFor(BOX_RX, 257, rxSetScreen);
    table.addFor(BOX_RX, 259, rxGetParam259);
    table.addFor(BOX_RX, 261, rxGetScreen);
    table.addFor(BOX_RX, 263, rxGetTxAddress);
    table.addFor(BOX_RX, 265, rxSetOsd);
    table.addFor(BOX_RX, 267, rxGetOsd);
}
