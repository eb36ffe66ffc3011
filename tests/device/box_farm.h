#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/firmware.h"
#include "net/exchange.h"

namespace orbel {

// A farm of boxes for batch uploads. How a box of it answers:
enum class Behaviour { Accepts, RefusesLastChunk, Silent };

// Boxes by address that answer chunks, state readings and version readings side by side, and
// count how many chunks were under way at once.
class BoxFarm : public Exchanger {
public:
    explicit BoxFarm(std::map<uint8_t, Behaviour> boxes) : m_boxes(std::move(boxes)) {}

    // Called with the address's last byte and the code of every request as it arrives.
    std::function<void(uint8_t, int)> observer;

    ExchangeStatus exchange(const Ipv4& target, Channel, const Message& request,
                            int32_t expectedCode, Reply& reply) override {
        const uint8_t box = target.octets[3];
        const int chunk = request.code == 37 ? 1 : 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests[box].push_back(request.code);
            m_atOnce += chunk;
            m_mostAtOnce = std::max(m_mostAtOnce, m_atOnce);
        }
        if (observer) observer(box, request.code);
        const ExchangeStatus status = answer(box, request, expectedCode, reply);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_atOnce -= chunk;
        return status;
    }

    std::vector<int> requests(uint8_t box) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests[box];
    }
    int mostAtOnce() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostAtOnce;
    }

private:
    ExchangeStatus answer(uint8_t box, const Message& request, int32_t expectedCode,
                          Reply& reply) const {
        reply = Reply{};
        const Behaviour behaviour = m_boxes.at(box);
        if (behaviour == Behaviour::Silent) {
            reply.code = kCodeNoReply;
            return ExchangeStatus::NoReply;
        }
        reply.code = expectedCode;
        reply.status = ReplyStatus::Ok;
        // Of a 20000-byte image, only the last chunk is short.
        const bool lastChunk = request.payload.size() < kFirmwareChunkSize;
        if (request.code == 37) {
            reply.payload = std::vector<uint8_t>{
                uint8_t(behaviour == Behaviour::RefusesLastChunk && lastChunk ? 243 : 0)};
        } else if (request.code == 39) {
            reply.payload = std::vector<uint8_t>{kUpgradeSuccess};
        } else {
            std::string version = "RX 9." + std::to_string(box);
            version.resize(32, '\0');
            reply.payload = std::vector<uint8_t>(version.begin(), version.end());
        }
        return ExchangeStatus::Ok;
    }

    const std::map<uint8_t, Behaviour> m_boxes;
    std::mutex m_mutex;
    std::map<uint8_t, std::vector<int>> m_requests;
    int m_atOnce = 0;
    int m_mostAtOnce = 0;
};

}  // namespace orbel
