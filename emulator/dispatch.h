#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "emulator/box.h"
#include "emulator/commands.h"
#include "emulator/event_log.h"
#include "emulator/packet.h"
#include "emulator/reply_sender.h"

namespace orbel::boxsim {

// How a packet reached the emulator: the transport, the address it was sent to (a box's, another
// local one, or a broadcast), the sender, when, and whether `to` is a broadcast address.
struct Arrival {
    bool tcp = false;
    Ipv4 to;
    Ipv4 fromIp;
    uint16_t fromPort = 0;
    std::chrono::steady_clock::time_point at{};
    bool broadcast = false;  // sent to every host of the LAN, not to one address
};

// The answers to one packet: those that go out at once and those that wait for their time.
struct Answers {
    std::vector<Outgoing> now;
    std::vector<Outgoing> later;
};

// Which boxes a packet reaches and what they answer, with each box's faults applied. No
// sockets and no lock: the engine holds its own lock around every call, tests and the fuzzer
// call it directly.
class Dispatch {
public:
    // boxes, log and the command table stay the caller's and outlive the dispatch.
    Dispatch(std::vector<BoxState>& boxes, EventLog& log, const CommandTable& table);
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Logs the packet, decodes it and lets every box it reaches handle it; nothing when it is
    // not a request (the log says why) or no box answers.
    Answers receive(std::span<const uint8_t> bytes, const Arrival& arrival);

    // The box at an address, its own or its second one; -1 when none.
    int boxAt(const Ipv4& ip) const;
    // The box answers on address next from now on.
    void moveBox(const BoxState& box, const Ipv4& next);
    // Whether a box has started a reboot since the last call.
    bool takeRestartStarted();
    // Writes what the box noted to the log.
    void takeNotes(BoxState& box);

private:
    void handle(BoxState& box, const RequestPacket& packet, RequestForm form,
                const Arrival& arrival, Answers& answers);
    int boxWithMac(const Mac& mac) const;

    std::vector<BoxState>& m_boxes;
    EventLog& m_log;
    const CommandTable& m_table;
    std::unordered_map<uint32_t, int> m_byIp;
    std::unordered_map<uint64_t, int> m_byMac;
    bool m_restartStarted = false;
};

}  // namespace orbel::boxsim
