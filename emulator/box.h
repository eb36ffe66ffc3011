#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

// How a box misbehaves; every field off means a box that answers at once and correctly.
struct BoxFaults {
    bool silent = false;             // receives and logs, never answers
    int delayMs = 0;                 // every answer waits this long
    int jitterMs = 0;                // plus a uniform extra wait of 0..jitterMs
    double dropRate = 0.0;           // share of answers left out, 0..1
    bool badHeaderSum = false;       // answer frames carry a wrong header checksum
    bool badPayloadSum = false;      // answer frames carry a wrong payload checksum
    bool wrongCodeFirst = false;     // a frame with another code goes out before each answer
    bool noEnvelope = false;         // the frame is sent without the envelope in front
    bool changingDiscovery = false;  // every discovery answer differs (auxWord counts them)
};

// One virtual box. Command handlers read and change it; add fields here for further commands.
struct BoxState {
    int index = 0;           // position in the emulator's box list
    uint8_t deviceType = 0;  // 1 Tx, 0 Rx
    uint8_t name[32] = {};   // UTF-8, zero-padded
    uint8_t ip[4] = {};
    uint8_t mac[6] = {};
    uint16_t groupId = 0;
    uint8_t deviceId = 0;
    uint16_t auxWord = 0;
    uint8_t auxBytes[3] = {};
    BoxFaults faults;
    uint32_t discoveryAnswers = 0;  // discovery requests answered so far
    // The box stays quiet until then (a reboot, for instance).
    std::chrono::steady_clock::time_point silentUntil{};
    std::mt19937 rng;
};

// Text forms used by the configuration and the log.
std::string boxIpText(const uint8_t ip[4]);
std::string boxMacText(const uint8_t mac[6]);
bool parseIp(const std::string& text, uint8_t out[4]);
bool parseMac(const std::string& text, uint8_t out[6]);
void setName(BoxState& box, const std::string& name);
std::string nameOf(const BoxState& box);
