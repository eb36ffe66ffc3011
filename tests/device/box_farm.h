#pragma once

#include <map>
#include <string>

#include "device/firmware.h"
#include "support/fake_boxes.h"

namespace orbel {

// A farm of boxes for batch uploads. How a box of it answers:
enum class Behaviour { Accepts, RefusesLastChunk, Silent };

// Boxes at 10.77.1.<last byte> that answer chunks, state readings and version readings side by
// side.
class BoxFarm : public FakeBoxes {
public:
    // The codes of a chunk and of a state reading; any other request reads the version.
    static constexpr int kChunkCode = 37;
    static constexpr int kStateCode = 39;

    // One box per entry; a silent one answers nothing.
    explicit BoxFarm(const std::map<uint8_t, Behaviour>& boxes) {
        for (const auto& [last, behaviour] : boxes) {
            Box& at = box(Ipv4{{10, 77, 1, last}});
            if (behaviour != Behaviour::Silent) at.otherwise(answering(last, behaviour));
        }
    }

    // The most chunks that were under way at one time.
    int mostAtOnce() const { return mostUnderWay(kChunkCode); }

private:
    static Handler answering(uint8_t last, Behaviour behaviour) {
        return [last, behaviour](const Request& request) {
            // Of a 20000-byte image, only the last chunk is short.
            const bool lastChunk = request.payload.size() < kFirmwareChunkSize;
            if (request.code == kChunkCode) {
                return reply(
                    {uint8_t(behaviour == Behaviour::RefusesLastChunk && lastChunk ? 243 : 0)});
            }
            if (request.code == kStateCode) return reply({kUpgradeSuccess});
            std::string version = "RX 9." + std::to_string(last);
            version.resize(32, '\0');
            return reply(Bytes(version.begin(), version.end()));
        };
    }
};

}  // namespace orbel
