#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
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

// A place in the emulator's log: its size in bytes at one moment. The log only grows, so what
// is logged later lies beyond it.
using LogMark = uintmax_t;

// Where the emulator's log ends now (0 when it cannot be read). The file's size, exact and cheap
// however long the log has grown.
inline LogMark logMark() {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(env("ORBEL_LAN_LOG"), error);
    return error ? 0 : size;
}

// Whether the emulator's log can be read: a test that finds nothing in it must know it looked.
inline bool logReadable() { return std::ifstream(env("ORBEL_LAN_LOG")).good(); }

// One line of the emulator log split into words: time, kind, then the kind's fields.
struct LogLine {
    std::vector<std::string> words;
    LogMark end = 0;  // where the log goes on after this line
    const std::string& operator[](size_t i) const { return words.at(i); }
};

// The complete lines the emulator logged between two marks. A line that was being written at
// `since` began before it and is left out; so is a last line still without its line break.
inline std::vector<LogLine> logLines(LogMark since = 0, LogMark until = UINTMAX_MAX) {
    std::vector<LogLine> lines;
    std::ifstream in(env("ORBEL_LAN_LOG"), std::ios::binary);
    if (!in) return lines;
    LogMark at = since;
    std::string text;
    if (since > 0) {
        in.seekg(static_cast<std::streamoff>(since - 1));
        char before = '\n';
        if (!in.get(before)) return lines;
        if (before != '\n') {
            if (!std::getline(in, text) || in.eof()) return lines;
            at += text.size() + 1;
        }
    }
    while (at < until && std::getline(in, text) && !in.eof()) {
        at += text.size() + 1;
        LogLine line;
        line.end = at;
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

// Bytes as lower-case hex pairs, as the emulator logs them.
inline std::string hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A packet a box received, read once from its log line
// ("RECV udp|tcp SRC:PORT > DST:PORT len N hex BYTES"), with the request frame it carries after
// the envelope ("IPTV_CMD", the console's address and port) taken apart.
struct Request {
    long long time = 0;            // milliseconds since the emulator started
    std::string protocol;          // "udp" or "tcp"
    std::string from;              // "address:port" it came from
    std::string to;                // "address:port" it was sent to
    size_t length = 0;             // its length in bytes
    std::vector<uint8_t> bytes;    // the packet as it arrived
    int code = -1;                 // the frame's command code; -1 when no frame header follows
    std::vector<uint8_t> payload;  // the frame's payload, without its checksum
    LogMark end = 0;               // where the log goes on after this packet's line

    // The address it was sent to, without the port.
    std::string toAddress() const { return to.substr(0, to.find(':')); }
    // The MAC that leads the payload of a request by MAC, in hex; empty when the payload is
    // shorter.
    std::string mac() const {
        return payload.size() < 6 ? std::string() : hex(std::span(payload).first(6));
    }
};

// The envelope before each frame, and the frame's header: start byte, code, length, header sum.
inline constexpr size_t kEnvelopeBytes = 14;
inline constexpr size_t kFrameHeaderBytes = 6;

// The requests the boxes received between two marks, in the order they arrived.
inline std::vector<Request> requests(LogMark since = 0, LogMark until = UINTMAX_MAX) {
    std::vector<Request> out;
    for (const LogLine& l : logLines(since, until)) {
        if (l.words.size() < 10 || l[1] != "RECV") continue;
        Request r;
        r.time = std::stoll(l[0]);
        r.protocol = l[2];
        r.from = l[3];
        r.to = l[5];
        r.length = std::stoul(l[7]);
        r.end = l.end;
        const std::string& text = l[9];
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            r.bytes.push_back(static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
        }
        if (r.bytes.size() >= kEnvelopeBytes + kFrameHeaderBytes) {
            const uint8_t* frame = r.bytes.data() + kEnvelopeBytes;
            r.code = (frame[1] << 8) | frame[2];
            // The length counts the payload's checksum too.
            const size_t announced = static_cast<size_t>((frame[3] << 8) | frame[4]);
            const size_t carried = r.bytes.size() - kEnvelopeBytes - kFrameHeaderBytes;
            const size_t size = std::min(announced > 0 ? announced - 1 : 0, carried);
            r.payload.assign(frame + kFrameHeaderBytes, frame + kFrameHeaderBytes + size);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The requests of one command code.
inline std::vector<Request> withCode(std::vector<Request> all, int code) {
    std::erase_if(all, [code](const Request& r) { return r.code != code; });
    return all;
}

// The requests sent to one address (any port).
inline std::vector<Request> sentTo(std::vector<Request> all, const std::string& address) {
    std::erase_if(all, [&address](const Request& r) { return r.toAddress() != address; });
    return all;
}

// The requests of one protocol, "udp" or "tcp".
inline std::vector<Request> over(std::vector<Request> all, const std::string& protocol) {
    std::erase_if(all, [&protocol](const Request& r) { return r.protocol != protocol; });
    return all;
}

}  // namespace orbel::lan

// Tests outside namespace orbel name it lan:: too.
namespace lan = orbel::lan;
