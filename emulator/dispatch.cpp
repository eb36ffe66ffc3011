// Routing a request to its boxes and turning their answers into packets.
#include "emulator/dispatch.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "protocol/byte_order.h"
#include "protocol/discovery_request.h"
#include "protocol/message.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

// Keys of the address and MAC lookups.
uint32_t keyOf(const Ipv4& ip) { return readBe32(ip.octets.data()); }

// Packs the bytes with the first one highest, so 02:4F:0A:00:01:05 becomes 0x024F0A000105. Six
// bytes fit in 64 bits, and different MACs keep different keys.
uint64_t keyOf(const Mac& mac) {
    uint64_t key = 0;
    for (const uint8_t byte : mac.bytes) key = (key << 8) | byte;
    return key;
}

// The caller must have checked that enough bytes are there; copy_n does not look at the length of
// the span.
Mac macAt(std::span<const uint8_t> bytes) {
    Mac mac;
    std::copy_n(bytes.begin(), mac.bytes.size(), mac.bytes.begin());
    return mac;
}

}  // namespace

// Relies on finishBoxes having set each index, because the maps store it and receive uses it as a
// subscript. Both addresses of a box lead to the same index; if two boxes share a key, the later
// one holds it.
Dispatch::Dispatch(std::vector<BoxState>& boxes, EventLog& log, const CommandTable& table)
    : m_boxes(boxes), m_log(log), m_table(table) {
    for (const BoxState& b : m_boxes) {
        m_byIp[keyOf(b.ip)] = b.index;
        if (!b.answerFrom.isZero()) m_byIp[keyOf(b.answerFrom)] = b.index;
        m_byMac[keyOf(b.mac)] = b.index;
    }
}

// Discovery goes to every box when it was broadcast, else to the box it was sent to, as a LAN
// delivers it; the broadcast form to the box whose MAC leads the payload, any other code to the
// box it was sent to.
Answers Dispatch::receive(std::span<const uint8_t> bytes, const Arrival& arrival) {
    const char* transport = arrival.tcp ? "tcp" : "udp";
    if (m_log.level() >= 1) {
        m_log.line("RECV", "%s %s:%u > %s:%u len %zu hex %s", transport,
                   formatIpv4(arrival.fromIp).c_str(), arrival.fromPort,
                   formatIpv4(arrival.to).c_str(), arrival.tcp ? kTcpPort : kUdpPort, bytes.size(),
                   logHex(bytes).c_str());
    }
    Answers answers;
    const DecodedRequest decoded = decodeRequest(bytes);
    if (!decoded) {
        m_log.note("%s packet ignored: %s", transport, decoded.description().c_str());
        return answers;
    }
    const RequestPacket& packet = decoded.packet;
    const int toBox = boxAt(arrival.to);
    // Over TCP the address alone picks the box and the form is Direct whatever the code, so the
    // code ranges below matter for UDP only.
    if (arrival.tcp) {
        if (toBox < 0) {
            m_log.note("tcp request to %s: no box has that address",
                       formatIpv4(arrival.to).c_str());
            return answers;
        }
        handle(m_boxes[static_cast<size_t>(toBox)], packet, RequestForm::Direct, arrival, answers);
    } else if (packet.code == kDiscoverCode) {
        if (!arrival.broadcast && toBox < 0) {
            m_log.note("udp discovery to %s: no box has that address",
                       formatIpv4(arrival.to).c_str());
        }
        // For a discovery sent to an address no box holds, toBox is -1 and matches no index, so
        // nothing is handled after the note.
        for (BoxState& box : m_boxes) {
            if (arrival.broadcast || toBox == box.index)
                handle(box, packet, RequestForm::Discovery, arrival, answers);
        }
    } else if (packet.code >= kFirstBroadcastCode && packet.code <= kLastBroadcastCode) {
        // Too short to hold a MAC, so no box can be meant; this also guards the copy in macAt.
        if (packet.payload.size() < Mac{}.bytes.size()) return answers;
        const int box = boxWithMac(macAt(packet.payload));
        if (box >= 0)
            handle(m_boxes[static_cast<size_t>(box)], packet, RequestForm::Broadcast, arrival,
                   answers);
    } else if (toBox >= 0) {
        handle(m_boxes[static_cast<size_t>(toBox)], packet, RequestForm::Direct, arrival, answers);
    }
    return answers;
}

void Dispatch::handle(BoxState& box, const RequestPacket& packet, RequestForm form,
                      const Arrival& arrival, Answers& answers) {
    const BoxHandler* handler = m_table.find(packet.code);
    // Tested before anything is drawn or logged, so a silent or restarting box leaves its random
    // source untouched and writes no note, even for an unknown code.
    if (box.faults.silent || box.restartPending || arrival.at < box.silentUntil) return;
    // A request lost on the way: the box does not act on it.
    if (box.faults.ignoreRate > 0 &&
        std::uniform_real_distribution<double>(0, 1)(box.rng) < box.faults.ignoreRate) {
        m_log.note("box %s: request code %d lost", formatIpv4(box.ip).c_str(), packet.code);
        return;
    }
    if (handler == nullptr) {
        m_log.note("box %s: no handler for code %d", formatIpv4(box.ip).c_str(), packet.code);
        return;
    }
    // Copied beforehand because the handler may give the box a new MAC, and the old lookup key is
    // then needed to remove its entry.
    const Mac macBefore = box.mac;
    std::optional<BoxAnswer> answer =
        (*handler)(box, BoxRequest{packet.code, packet.payload, form, arrival.at, &m_boxes});
    // Done before the early returns below, so what the handler noted is logged even when no answer
    // goes out.
    takeNotes(box);
    // A box with a restart pending was turned away above, so if it is pending now this request
    // began it.
    if (box.restartPending) m_restartStarted = true;
    if (box.mac != macBefore) {
        const auto old = m_byMac.find(keyOf(macBefore));
        // The entry is erased only while it still points to this box; another box with the same
        // MAC may have taken it over.
        if (old != m_byMac.end() && old->second == box.index) m_byMac.erase(old);
        m_byMac[keyOf(box.mac)] = box.index;
    }
    if (!answer) return;
    // The handler has already run, so the setting is changed and only the confirmation is missing.
    if (box.faults.unacknowledgedSets && answer->acknowledgement) {
        m_log.note("box %s: acknowledgement of code %d withheld", formatIpv4(box.ip).c_str(),
                   packet.code);
        return;
    }
    // Clearing comes first, and the emptiness test below then keeps pop_back from an empty vector.
    // Discovery answers are exempt from both faults.
    if (box.faults.emptyAnswers && form != RequestForm::Discovery) answer->payload.clear();
    if (box.faults.shortReplies && form != RequestForm::Discovery && !answer->payload.empty())
        answer->payload.pop_back();
    if (box.faults.dropRate > 0 &&
        std::uniform_real_distribution<double>(0, 1)(box.rng) < box.faults.dropRate) {
        m_log.note("box %s: answer to code %d dropped", formatIpv4(box.ip).c_str(), packet.code);
        return;
    }
    // The fixed delays add up and jitter adds 0 to jitterMs, both included: 30 + 20 with a jitter
    // of 10 gives 50 to 60 ms. A total above zero puts the answer in the later list.
    int delay = box.faults.delayMs + answer->delayMs;
    if (box.faults.jitterMs > 0)
        delay += std::uniform_int_distribution<int>(0, box.faults.jitterMs)(box.rng);
    std::vector<Outgoing>& out = delay > 0 ? answers.later : answers.now;
    Outgoing base;
    base.at = arrival.at + std::chrono::milliseconds(delay);
    base.tcp = arrival.tcp;
    // A box with a second address sends every datagram from it; it connects from its own.
    base.from = arrival.tcp || box.answerFrom.isZero() ? box.ip : box.answerFrom;
    // A console address or reply port named in the packet wins over where it came from. Without a
    // port, TCP answers go to kTcpPort and UDP answers back to the sender's port.
    base.to = packet.consoleIp.isZero() ? arrival.fromIp : packet.consoleIp;
    base.port = packet.replyPort != 0 ? packet.replyPort
                : arrival.tcp         ? kTcpPort
                                      : arrival.fromPort;
    if (box.faults.wrongCodeFirst) {
        Outgoing wrong = base;
        // The mask keeps the shifted code within 16 bits: 65500 + 100 wraps to 64. This packet has
        // the same due time as the real answer and must be pushed before it.
        wrong.bytes =
            encodeAnswer(box, BoxAnswer{(answer->code + 100) & 0xFFFF, answer->payload}, base.from);
        out.push_back(std::move(wrong));
    }
    base.bytes = encodeAnswer(box, *answer, base.from);
    out.push_back(std::move(base));
}

void Dispatch::takeNotes(BoxState& box) {
    for (const std::string& text : box.notes)
        m_log.note("box %s: %s", formatIpv4(box.ip).c_str(), text.c_str());
    box.notes.clear();
}

int Dispatch::boxAt(const Ipv4& ip) const {
    const auto it = m_byIp.find(keyOf(ip));
    return it == m_byIp.end() ? -1 : it->second;
}

int Dispatch::boxWithMac(const Mac& mac) const {
    const auto it = m_byMac.find(keyOf(mac));
    return it == m_byMac.end() ? -1 : it->second;
}

// Call it while box.ip still holds the old address, which is the key to remove; setting the new
// one on the box is left to the caller. The entry of a second address is not touched, unless it
// has the same key.
void Dispatch::moveBox(const BoxState& box, const Ipv4& next) {
    const auto old = m_byIp.find(keyOf(box.ip));
    if (old != m_byIp.end() && old->second == box.index) m_byIp.erase(old);
    m_byIp[keyOf(next)] = box.index;
}

// Reading clears the flag, so several restarts begun since the last call are reported once.
bool Dispatch::takeRestartStarted() { return std::exchange(m_restartStarted, false); }

}  // namespace orbel::boxsim
