#include "emulator/box.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

std::string boxIpText(const uint8_t ip[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    return text;
}

std::string boxMacText(const uint8_t mac[6]) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

bool parseIp(const std::string& text, uint8_t out[4]) {
    in_addr addr{};
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
    std::memcpy(out, &addr.s_addr, 4);
    return true;
}

bool parseMac(const std::string& text, uint8_t out[6]) {
    std::string hex;
    for (char c : text) {
        if (c == ':' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        hex += c;
    }
    if (hex.size() != 12) return false;
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return true;
}

void setTextField(uint8_t field[32], const std::string& text) {
    std::memset(field, 0, 32);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), 32));
}

void setName(BoxState& box, const std::string& name) { setTextField(box.name, name); }

std::string nameOf(const BoxState& box) {
    const void* end = std::memchr(box.name, 0, sizeof box.name);
    const size_t n = end ? static_cast<const uint8_t*>(end) - box.name : sizeof box.name;
    return std::string(reinterpret_cast<const char*>(box.name), n);
}
