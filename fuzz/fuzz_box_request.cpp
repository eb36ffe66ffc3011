// Feeds one packet to the emulated boxes, as UDP or TCP, to a box's address, the broadcast
// address or nobody's: either the bytes as they are, or a code and payload framed the way the
// console frames them, so that the handlers see requests with good sums. Every answer must read
// back as a whole reply to the request's code.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator/config.h"
#include "emulator/dispatch.h"
#include "emulator/event_log.h"
#include "protocol/byte_order.h"
#include "protocol/frame.h"

namespace {

using namespace orbel;
using namespace orbel::boxsim;

// A Tx and an Rx on one group, and a second Rx on a group no Tx carries.
constexpr char kBoxes[] = "tx group=7\nrx group=7\nrx group=9\n";
const Ipv4 kConsole{{10, 77, 0, 1}};
const Ipv4 kBroadcast{{10, 77, 255, 255}};
const Ipv4 kNobody{{10, 77, 200, 200}};
constexpr size_t kEnvelopeBytes = 14;

std::vector<BoxState> makeBoxes() {
    std::vector<BoxState> boxes;
    Ipv4 next{{10, 77, 1, 1}};
    if (!loadBoxConfig(kBoxes, BoxFaults{}, next, &boxes)) __builtin_trap();
    finishBoxes(1, &boxes);
    return boxes;
}

// Every command the boxes know, registered once.
const CommandTable& commands() {
    static CommandTable table;
    static const bool registered = (registerAllCommands(table), true);
    (void)registered;
    return table;
}

std::vector<uint8_t> framed(std::span<const uint8_t> input) {
    if (input.size() < 2) return {};
    const int code = readBe16(input.data());
    std::vector<uint8_t> packet = {'I', 'P', 'T', 'V', '_', 'C', 'M', 'D'};
    packet.insert(packet.end(), kConsole.octets.begin(), kConsole.octets.end());
    packet.resize(kEnvelopeBytes);
    putBe16(&packet[12], kUdpPort);
    const std::vector<uint8_t> frame = encodeFrame(Message{code, input.subspan(2)});
    packet.insert(packet.end(), frame.begin(), frame.end());
    return packet;
}

// An answer is empty (too long for a frame) or an envelope and one well-formed reply, read as
// the console reads it: the envelope ends in the port 9001, bytes 23 29, the reply's marker.
void checkAnswer(const Outgoing& answer) {
    if (answer.bytes.empty()) return;
    if (answer.bytes.size() < kEnvelopeBytes) __builtin_trap();
    const std::span<const uint8_t> reply(answer.bytes);
    ReplyParser parser;
    Reply parsed;
    int32_t consumed = 0;
    if (!parser.feed(reply, 0, parsed, &consumed)) __builtin_trap();
    if (parsed.status != ReplyStatus::Ok || static_cast<size_t>(consumed) != reply.size())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::span<const uint8_t> input(data + 1, size - 1);
    // Fresh boxes for every input, so that each run starts from the same state.
    static const std::vector<BoxState> configured = makeBoxes();
    std::vector<BoxState> boxes = configured;
    EventLog log(0);
    Dispatch dispatch(boxes, log, commands());
    const Ipv4 targets[] = {kBroadcast, boxes[0].ip, boxes[1].ip, kNobody};
    Arrival arrival;
    arrival.tcp = (control & 1) != 0;
    arrival.to = targets[(control >> 1) & 3];
    arrival.broadcast = arrival.to == kBroadcast;
    arrival.fromIp = kConsole;
    arrival.fromPort = 40000;
    const std::vector<uint8_t> packet =
        (control & 8) != 0 ? framed(input) : std::vector<uint8_t>(input.begin(), input.end());
    const Answers answers = dispatch.receive(packet, arrival);
    for (const Outgoing& answer : answers.now) checkAnswer(answer);
    for (const Outgoing& answer : answers.later) checkAnswer(answer);
    return 0;
}
