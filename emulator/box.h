#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "protocol/address.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {

// How a box misbehaves; every field off means a box that answers at once and correctly.
struct BoxFaults {
    bool silent = false;              // receives and logs, never answers
    int delayMs = 0;                  // every answer waits this long
    int jitterMs = 0;                 // plus a uniform extra wait of 0..jitterMs
    double dropRate = 0.0;            // share of answers left out, 0..1
    double ignoreRate = 0.0;          // share of requests lost before the box sees them, 0..1
    bool badHeaderSum = false;        // answer frames carry a wrong header checksum
    bool badPayloadSum = false;       // answer frames carry a wrong payload checksum
    bool wrongCodeFirst = false;      // a frame with another code goes out before each answer
    bool noEnvelope = false;          // the frame is sent without the envelope in front
    bool changingDiscovery = false;   // every discovery answer differs (auxWord, auxBytes count)
    uint8_t statusByte = 0;           // nonzero: every status byte of an answer carries it
    bool shortReplies = false;        // command answers lose their last payload byte
    bool emptyAnswers = false;        // command answers carry no payload (frame length 1)
    bool unacknowledgedSets = false;  // setters take effect, their acknowledgement is never sent
};

// A box's stored network settings. They take effect when the box restarts.
struct BoxNetwork {
    Ipv4 ip;
    Ipv4 netmask{{255, 255, 0, 0}};
    Ipv4 gateway;
    uint8_t dhcp = 0;  // 1: the box takes an address from the DHCP pool when it restarts
};

// What the setters change and the readers return; a factory reset restores the values the box
// started with.
struct BoxSettings {
    BoxNetwork network;
    uint32_t baud = 115200;
    uint8_t streaming = 0;
    uint8_t param11[16] = {};  // the 12-byte reader (41) returns its first 12 bytes
    uint8_t param43[16] = {};  // read back by 45
    std::vector<uint8_t> block;
    uint16_t bitrate[3] = {20000, 8000, 2000};  // Kbps per class: Full HD, HD, SD (Tx)
    uint8_t outputPath = 0;                     // Tx
    uint8_t downscale[2] = {0, 1};              // target of Full HD and of HD sources (Tx)
    uint8_t screen = 1;                         // Rx
    uint8_t osd = 0;                            // Rx
};

// Live readings and fixed texts that no command changes; the configuration sets them.
struct BoxReadings {
    uint8_t link = 1;
    uint8_t hdcp = 0;
    uint8_t videoLock = 1;
    std::array<uint8_t, 32> version{};         // Tx or Rx firmware version text
    std::array<uint8_t, 32> encoderVersion{};  // Tx only
    uint32_t param259 = 0;                     // Tx: the record's 4-byte value; Rx: its low byte
    int param259Entries = 1;  // Tx: entries the code-259 record announces and carries
};

// Which firmware chunk a box refuses (BoxBehaviour::refusedChunk): none, or the last one.
inline constexpr int kNoChunk = -1;
inline constexpr int kLastChunk = -2;

// How long a box takes for the slow things it does, and its image limits.
struct BoxBehaviour {
    int rebootMs = 3000;           // silence after a reboot or a factory reset
    int upgradeMs = 1500;          // state 1 lasts this long once the whole image is in
    bool upgradeFails = false;     // the upgrade ends in state 3 instead of 2
    uint32_t maxImage = 1u << 30;  // larger images get status 241
    uint32_t memory = 0;           // nonzero: larger images get status 255 (allocation failed)
    int firstChunkDelayMs = 0;     // the first chunk of an upload is acknowledged this much later
    int refusedChunk = kNoChunk;  // the chunk refused with refusedChunkStatus: index, or kLastChunk
    uint8_t refusedChunkStatus = 0;
};

// A firmware upload the box is receiving, and its upgrade state (code 39).
struct UpgradeSession {
    int type = -1;  // firmware type of the upload under way; -1: none
    uint32_t size = 0;
    uint32_t next = 0;  // offset the next chunk starts at
    uint32_t lastOffset = 0;
    uint32_t lastLength = 0;  // the chunk accepted last, which a console may send again
    uint64_t hash = 0;        // FNV-1a of the image bytes received so far
    int state = 0;            // 0 receiving or idle, 1 writing, 2 success, 3 failure
    std::chrono::steady_clock::time_point writtenAt{};  // when state 1 ends
    std::chrono::steady_clock::time_point busyUntil{};  // no chunk is answered before (erasing)
};

// One virtual box. Command handlers read and change it; add fields here for further commands.
struct BoxState {
    int index = 0;  // position in the emulator's box list
    BoxKind kind = BoxKind::Rx;
    NameField name{};  // UTF-8, zero-padded
    Ipv4 ip;           // the address the box answers on now
    // Nonzero: a second address the box holds. Requests to it reach the box as to its own, and
    // every UDP answer leaves from it; direct-form connections still come from `ip`.
    Ipv4 answerFrom;
    Mac mac;
    uint16_t groupId = 0;
    uint8_t deviceId = 0;
    uint16_t auxWord = 0;
    uint8_t auxBytes[3] = {};
    BoxSettings settings;
    BoxReadings readings;
    BoxBehaviour behaviour;
    BoxFaults faults;
    UpgradeSession upgrade;
    uint32_t discoveryAnswers = 0;  // discovery requests answered so far
    // The box stays quiet until then (a reboot, for instance).
    std::chrono::steady_clock::time_point silentUntil{};
    // A reboot is under way: the box stays quiet until the emulator has applied its stored
    // network settings, once silentUntil has passed.
    bool restartPending = false;
    // The box as it was configured, for a factory reset.
    std::shared_ptr<const BoxState> factory;
    // Lines for the emulator's log, taken out by the engine after each command.
    std::vector<std::string> notes;
    std::mt19937 rng;
};

// Fills a 32-byte text field (name, version) with text's first 32 bytes, zero-padded. The bytes
// are taken as they are: a box may carry a name that is not valid UTF-8.
void setTextField(std::span<uint8_t, 32> field, const std::string& text);

}  // namespace orbel::boxsim
