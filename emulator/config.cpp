#include "emulator/config.h"

#include <cstring>
#include <map>
#include <sstream>

namespace {

// The next usable host address: x.y.z.0 and x.y.z.255 are skipped.
void takeIp(uint8_t nextIp[4], uint8_t out[4]) {
    std::memcpy(out, nextIp, 4);
    do {
        for (int i = 3; i >= 0; --i) {
            if (++nextIp[i] != 0) break;
        }
    } while (nextIp[3] == 0 || nextIp[3] == 255);
}

// A MAC made from the box's address, so that each box has its own.
void macFromIp(const uint8_t ip[4], uint8_t mac[6]) {
    mac[0] = 0x02;
    mac[1] = 0x4F;
    std::memcpy(mac + 2, ip, 4);
}

// Splits a line into words; double quotes keep spaces inside one word.
bool splitWords(const std::string& line, std::vector<std::string>* words) {
    std::string word;
    bool inQuotes = false, any = false;
    for (char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (any) words->push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words->push_back(word);
    return !inQuotes;
}

bool toInt(const std::string& text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Applies one key=value (or a bare fault flag) to the box; returns an error text or "".
std::string applyKey(BoxState& box, const std::string& key, const std::string& value, bool hasValue,
                     bool* ipGiven, bool* macGiven) {
    long v = 0;
    const std::map<std::string, bool BoxFaults::*> flags = {
        {"silent", &BoxFaults::silent},
        {"bad-header", &BoxFaults::badHeaderSum},
        {"bad-payload", &BoxFaults::badPayloadSum},
        {"wrong-code-first", &BoxFaults::wrongCodeFirst},
        {"no-envelope", &BoxFaults::noEnvelope},
        {"changing-discovery", &BoxFaults::changingDiscovery},
    };
    if (auto it = flags.find(key); it != flags.end()) {
        if (hasValue) return "flag '" + key + "' takes no value";
        box.faults.*(it->second) = true;
        return "";
    }
    if (!hasValue) return "'" + key + "' needs a value (" + key + "=...)";
    if (key == "name") {
        if (value.size() > 32) return "name longer than 32 bytes";
        setName(box, value);
    } else if (key == "ip") {
        if (!parseIp(value, box.ip)) return "bad address '" + value + "'";
        *ipGiven = true;
    } else if (key == "mac") {
        if (!parseMac(value, box.mac)) return "bad MAC '" + value + "' (12 hex digits)";
        *macGiven = true;
    } else if (key == "group") {
        if (!toInt(value, 0, 65535, &v)) return "group must be 0..65535";
        box.groupId = static_cast<uint16_t>(v);
    } else if (key == "device") {
        if (!toInt(value, 0, 255, &v)) return "device must be 0..255";
        box.deviceId = static_cast<uint8_t>(v);
    } else if (key == "aux-word") {
        if (!toInt(value, 0, 65535, &v)) return "aux-word must be 0..65535";
        box.auxWord = static_cast<uint16_t>(v);
    } else if (key == "delay") {
        if (!toInt(value, 0, 60000, &v)) return "delay must be 0..60000 ms";
        box.faults.delayMs = static_cast<int>(v);
    } else if (key == "jitter") {
        if (!toInt(value, 0, 60000, &v)) return "jitter must be 0..60000 ms";
        box.faults.jitterMs = static_cast<int>(v);
    } else if (key == "drop") {
        char* end = nullptr;
        const double d = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || d < 0 || d > 1) return "drop must be 0..1";
        box.faults.dropRate = d;
    } else {
        return "unknown key '" + key + "'";
    }
    return "";
}

}  // namespace

ConfigResult loadBoxConfig(const std::string& text, const BoxFaults& defaults, uint8_t nextIp[4],
                           std::vector<BoxState>* boxes) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    int count[2] = {0, 0};
    for (const BoxState& b : *boxes) ++count[b.deviceType];
    while (std::getline(in, line)) {
        ++lineNo;
        if (const size_t hash = line.find('#');
            hash != std::string::npos && line.find('"') > hash) {
            line.erase(hash);
        }
        std::vector<std::string> words;
        auto fail = [lineNo](const std::string& why) {
            return ConfigResult{false, "line " + std::to_string(lineNo) + ": " + why};
        };
        if (!splitWords(line, &words)) return fail("unterminated quote");
        if (words.empty()) continue;
        if (words[0] != "tx" && words[0] != "rx") return fail("a box line starts with tx or rx");
        BoxState box;
        box.deviceType = words[0] == "tx" ? 1 : 0;
        box.faults = defaults;
        const int n = ++count[box.deviceType];
        box.groupId = static_cast<uint16_t>(n);
        box.deviceId = static_cast<uint8_t>(n);
        setName(box, (box.deviceType ? "TX-" : "RX-") + std::to_string(n));
        bool ipGiven = false, macGiven = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            const bool hasValue = eq != std::string::npos;
            const std::string key = words[i].substr(0, eq);
            const std::string value = hasValue ? words[i].substr(eq + 1) : "";
            const std::string err = applyKey(box, key, value, hasValue, &ipGiven, &macGiven);
            if (!err.empty()) return fail(err);
        }
        if (!ipGiven) takeIp(nextIp, box.ip);
        if (!macGiven) macFromIp(box.ip, box.mac);
        boxes->push_back(box);
    }
    return {};
}

void addGeneratedBoxes(int deviceType, int count, int txCount, const BoxFaults& faults,
                       uint8_t nextIp[4], std::vector<BoxState>* boxes) {
    for (int i = 1; i <= count; ++i) {
        BoxState box;
        box.deviceType = static_cast<uint8_t>(deviceType);
        box.faults = faults;
        setName(box, (deviceType ? "TX-" : "RX-") + std::to_string(i));
        takeIp(nextIp, box.ip);
        macFromIp(box.ip, box.mac);
        // Each Rx starts on the group of one of the Tx boxes, round robin.
        box.groupId = static_cast<uint16_t>(deviceType || txCount == 0 ? i : (i - 1) % txCount + 1);
        box.deviceId = static_cast<uint8_t>(i);
        boxes->push_back(box);
    }
}

void finishBoxes(unsigned seed, std::vector<BoxState>* boxes) {
    for (size_t i = 0; i < boxes->size(); ++i) {
        (*boxes)[i].index = static_cast<int>(i);
        (*boxes)[i].rng.seed(seed * 7919u + static_cast<unsigned>(i));
    }
}
