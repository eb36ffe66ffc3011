#pragma once

#include <cstdint>

#include "protocol/message.h"

// The common steps of every device command: build the request, run the exchange of the
// command's form, find the value in the reply. Each operation of the Tx and Rx sets is a
// short function over these, driven by its entry in command_table.h.

// How a command reaches its box.
enum class CommandForm : uint8_t {
    Direct,     // TCP to the box's own address; the payload holds values alone
    Broadcast,  // UDP to the subnet broadcast address; the payload starts with the box's MAC
};

// Where a reader finds its value in the reply payload.
enum class ReplyLayout : uint8_t {
    Ignored,      // setters: a reply with the paired code is the acknowledgement
    FromByte0,    // the value starts at byte 0
    FromByte1,    // byte 0 is present but not examined
    StatusFirst,  // byte 0 is a status that must be 0; the value follows from byte 1
};

// One command: request code (the reply carries code + 1), form, and the sizes of its values.
struct Command {
    uint16_t code;
    CommandForm form;
    uint8_t requestSize;  // value bytes of the request, after the MAC in the broadcast form
    ReplyLayout layout;
    uint8_t replySize;  // value bytes a reader takes from the reply
};

// A reply whose payload is released when the operation ends, whichever way it ends.
class OwnedReply {
public:
    OwnedReply() : m_reply{} {}
    ~OwnedReply() { IptvFree(m_reply.payload); }
    OwnedReply(const OwnedReply&) = delete;
    OwnedReply& operator=(const OwnedReply&) = delete;

    IptvReply* get() { return &m_reply; }
    bool hasPayload() const { return m_reply.payload != nullptr; }
    const uint8_t* bytes() const { return m_reply.payload; }
    int32_t length() const { return m_reply.payload != nullptr ? m_reply.length : 0; }

private:
    IptvReply m_reply;
};

// Runs one exchange with a prepared payload, expecting code + 1. 0 or -1.
int exchangePayload(int code, CommandForm form, const uint8_t target[4], const uint8_t* payload,
                    int32_t length, OwnedReply& reply);

// Builds a fixed-size request (MAC first in the broadcast form; one zero byte for a direct
// request without values) and runs its exchange. 0 or -1; nothing is sent when the MAC or
// value a command needs is missing.
int exchangeCommand(const Command& command, const uint8_t target[4], const uint8_t* value,
                    const uint8_t* mac, OwnedReply& reply);

// Checks that a payload holds at least `needed` bytes; a shorter one is reported and refused.
bool replyHolds(int code, const OwnedReply& reply, int32_t needed);

// What a reader's reply holds for it.
enum class ReplyValue {
    Present,  // value points at replySize value bytes
    Absent,   // the reply carries no payload: nothing to deliver, the operation succeeds
    Refused,  // shorter than the layout, or a nonzero status byte: the operation fails
};
ReplyValue locateValue(const Command& command, const OwnedReply& reply, const uint8_t** value);

// Sends a setter with its value bytes (requestSize of them). 0 or -1.
int setBytes(const Command& command, const uint8_t target[4], const uint8_t* value,
             const uint8_t* mac = nullptr);

// Typed setters: the field carries the low bits of the argument (a flag: 1 only for 1).
int setByte(const Command& command, const uint8_t target[4], int value,
            const uint8_t* mac = nullptr);
int setFlag(const Command& command, const uint8_t target[4], int value,
            const uint8_t* mac = nullptr);
int setU16(const Command& command, const uint8_t target[4], int value,
           const uint8_t* mac = nullptr);
int setU32(const Command& command, const uint8_t target[4], uint32_t value,
           const uint8_t* mac = nullptr);

// Runs a reader. deliver(value) is called only when the box answered with the paired code and
// a payload long enough for the layout, so out-parameters are written only then.
template <typename Deliver>
int readCommand(const Command& command, const uint8_t target[4], const uint8_t* request,
                const uint8_t* mac, Deliver&& deliver) {
    OwnedReply reply;
    if (exchangeCommand(command, target, request, mac, reply) != 0) return -1;
    const uint8_t* value = nullptr;
    switch (locateValue(command, reply, &value)) {
        case ReplyValue::Present:
            deliver(value);
            return 0;
        case ReplyValue::Absent:
            return 0;
        case ReplyValue::Refused:
            break;
    }
    return -1;
}

// Typed readers over readCommand for commands whose request carries no value.
int getBytes(const Command& command, const uint8_t target[4], uint8_t* out,
             const uint8_t* mac = nullptr);
int getByte(const Command& command, const uint8_t target[4], int* out,
            const uint8_t* mac = nullptr);
int getByteAsU16(const Command& command, const uint8_t target[4], uint16_t* out,
                 const uint8_t* mac = nullptr);
int getU16(const Command& command, const uint8_t target[4], uint16_t* out,
           const uint8_t* mac = nullptr);
int getU32(const Command& command, const uint8_t target[4], uint32_t* out,
           const uint8_t* mac = nullptr);
