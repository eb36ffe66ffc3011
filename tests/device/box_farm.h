#pragma once

#include <map>
#include <set>
#include <string>

#include "device/firmware.h"
#include "support/fake_boxes.h"

namespace orbel {

// A farm of boxes for batch uploads. How a box of it answers:
enum class Behaviour { Accepts, RefusesLastChunk, Silent };

// Boxes, told apart by the last byte of their address, that answer chunks, state readings and
// version readings side by side. Box n runs "RX 8.n" until it has reported a success, then
// "RX 9.n".
class BoxFarm : public FakeBoxes {
public:
    // The codes of a chunk and of a state reading; any other request reads the version.
    static constexpr int kChunkCode = 37;
    static constexpr int kStateCode = 39;

    // One box per entry; a silent one, like a box not listed, answers nothing.
    explicit BoxFarm(std::map<uint8_t, Behaviour> boxes) {
        // The handler runs under the boxes' lock, which guards the boxes upgraded.
        otherwise([behaviours = std::move(boxes),
                   upgraded = std::set<uint8_t>()](const Request& request) mutable {
            const uint8_t last = request.target.octets[3];
            const auto found = behaviours.find(last);
            if (found == behaviours.end() || found->second == Behaviour::Silent) return silent();
            // Of a 20000-byte image, only the last chunk is short.
            const bool lastChunk = request.payload.size() < kFirmwareChunkSize;
            if (request.code == kChunkCode) {
                const bool refused = found->second == Behaviour::RefusesLastChunk && lastChunk;
                return reply({uint8_t(refused ? 243 : 0)});
            }
            if (request.code == kStateCode) {
                upgraded.insert(last);
                return reply({kUpgradeSuccess});
            }
            std::string version =
                (upgraded.count(last) != 0 ? "RX 9." : "RX 8.") + std::to_string(last);
            version.resize(32, '\0');
            return reply(Bytes(version.begin(), version.end()));
        });
    }

    // The most chunks that were under way at one time.
    int mostAtOnce() const { return mostUnderWay(kChunkCode); }
};

}  // namespace orbel
