#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/address.h"

// What the networked tests need from the virtual LAN that scripts/lan set up around them.
namespace orbel::lan {

using Ip = std::array<uint8_t, 4>;

inline Ip ip(const char* text) {
    Ip out{};
    unsigned a, b, c, d;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
        out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
               static_cast<uint8_t>(d)};
    }
    return out;
}

// The same address as the console's type.
inline orbel::Ipv4 ipv4(const Ip& ip) { return orbel::Ipv4{ip}; }
inline orbel::Ipv4 ipv4(const char* text) { return ipv4(ip(text)); }

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The MAC the emulator gives a box whose address is given in its configuration: 02 4F + address.
inline std::array<uint8_t, 6> macOf(const Ip& box) {
    return {0x02, 0x4F, box[0], box[1], box[2], box[3]};
}

// Polls done every 20 ms until it holds or seconds have passed; whether it held.
inline bool pollUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One line of the emulator log split into words: time, kind, then the kind's fields.
struct LogLine {
    std::vector<std::string> words;
    const std::string& operator[](size_t i) const { return words.at(i); }
};

// The emulator's log lines from line number `from` on.
inline std::vector<LogLine> logLines(size_t from = 0) {
    std::ifstream in(env("ORBEL_LAN_LOG"));
    std::vector<LogLine> lines;
    std::string text;
    for (size_t n = 0; std::getline(in, text); ++n) {
        if (n < from) continue;
        LogLine line;
        size_t start = 0;
        while (start < text.size()) {
            const size_t space = text.find(' ', start);
            line.words.push_back(
                text.substr(start, space == std::string::npos ? std::string::npos : space - start));
            if (space == std::string::npos) break;
            start = space + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

inline size_t logLineCount() { return logLines().size(); }

// Received packets: "RECV udp|tcp SRC:PORT > DST:PORT len N hex BYTES".
struct Received {
    std::string proto, from, to, hex;
    size_t length;
};

inline std::vector<Received> received(size_t from) {
    std::vector<Received> out;
    for (const LogLine& l : logLines(from)) {
        if (l.words.size() >= 10 && l[1] == "RECV") {
            out.push_back({l[2], l[3], l[5], l[9], std::stoul(l[7])});
        }
    }
    return out;
}

}  // namespace orbel::lan

// Tests outside namespace orbel name it lan:: too.
namespace lan = orbel::lan;
