// Codes 257 to 269 of the two sets: a transmitter's bitrates, output path, downscaling and
// code-259 record; a receiver's screen and on-screen display modes, the address of the
// transmitter it shows and its code-259 byte.
#include <iterator>
#include <string>

#include "emulator/commands.h"
#include "protocol/byte_order.h"

namespace orbel::boxsim {
namespace {

constexpr size_t kEntrySize = 128;
constexpr size_t kBitrateClasses = std::size(BoxSettings{}.bitrate);
constexpr size_t kDownscaleSources = std::size(BoxSettings{}.downscale);

std::optional<BoxAnswer> txSetBitrate(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 3, [&box](const uint8_t* v) {
        if (v[0] < kBitrateClasses) {
            box.settings.bitrate[v[0]] = readBe16(v + 1);
        } else {
            box.notes.push_back("bitrate for unknown class " + std::to_string(v[0]) + " ignored");
        }
    });
}

// Byte 0 repeats the class asked for; an unknown class reads as 0 Kbps.
std::optional<BoxAnswer> txGetBitrate(BoxState& box, const BoxRequest& request) {
    const uint8_t cls = request.payload.empty() ? 0 : request.payload[0];
    std::vector<uint8_t> p{cls};
    appendBe16(p, cls < kBitrateClasses ? box.settings.bitrate[cls] : 0);
    return answerTo(request, p);
}

std::optional<BoxAnswer> txSetDownscale(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 2, [&box](const uint8_t* v) {
        if (v[0] < kDownscaleSources) {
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

// The OSD mode comes first, then a zero byte.
std::optional<BoxAnswer> rxGetOsd(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {box.settings.osd, 0});
}

// The first transmitter with the receiver's group id; 0.0.0.0 when there is none.
std::optional<BoxAnswer> rxGetTxAddress(BoxState& box, const BoxRequest& request) {
    Ipv4 shown;
    if (request.boxes != nullptr) {
        for (const BoxState& other : *request.boxes) {
            if (other.kind == BoxKind::Tx && other.groupId == box.groupId) {
                shown = other.ip;
                break;
            }
        }
    }
    return answerTo(request, std::vector<uint8_t>(shown.octets.begin(), shown.octets.end()));
}

std::optional<BoxAnswer> rxGetParam259(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, static_cast<uint8_t>(box.readings.param259)});
}

}  // namespace

void registerVideoCommands(CommandTable& table) {
    table.addFor(BoxKind::Tx, {{257, txSetBitrate},
                               {259, txGetParam259},
                               {261, byteSetter(&BoxSettings::outputPath)},
                               {263, txSetDownscale},
                               {265, txGetBitrate},
                               {267, byteReader(&BoxSettings::outputPath)},
                               {269, txGetDownscale}});
    table.addFor(BoxKind::Rx, {{257, byteSetter(&BoxSettings::screen)},
                               {259, rxGetParam259},
                               {261, byteReader(&BoxSettings::screen)},
                               {263, rxGetTxAddress},
                               {265, byteSetter(&BoxSettings::osd)},
                               {267, rxGetOsd}});
}

}  // namespace orbel::boxsim
