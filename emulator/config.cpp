/*
 * Builds the emulator's list of boxes, from configuration text or by count, and parses a few
 * option values. Text is read line by line: each box line is split into words, and its keys are
 * applied one by one to a copy of a prototype box, which is then appended to the caller's vector.
 * Addresses that are not given come from nextIp, taken by reference, so a later call with the same
 * variable carries on where this one stopped. Within a box the order is address, then the MAC made
 * from it, then the stored network settings. finishBoxes belongs after the list is complete, since
 * it numbers boxes by position and snapshots them.
 */
#include "emulator/config.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "protocol/byte_order.h"
#include "protocol/command_types.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

// Takes nextIp and moves it on to the next usable host address: x.y.z.0 and x.y.z.255 are
// skipped.
Ipv4 takeIp(Ipv4& nextIp) {
    const Ipv4 taken = nextIp;
    uint32_t number = readBe32(nextIp.octets.data());
    do {
        putBe32(nextIp.octets.data(), ++number);
    } while (nextIp.octets[3] == 0 || nextIp.octets[3] == 255);
    return taken;
}

// A MAC made from the box's address, so that each box has its own.
Mac macFromIp(const Ipv4& ip) {
    return Mac{{0x02, 0x4F, ip.octets[0], ip.octets[1], ip.octets[2], ip.octets[3]}};
}

// Splits a line into words; double quotes keep spaces inside one word.
bool splitWords(const std::string& line, std::vector<std::string>* words) {
    // `any` records that a word has begun, even an empty one: a bare pair of quotes still yields a
    // word, while a run of blanks yields none. The quotes themselves are dropped, so name="Living
    // room" arrives as the single word name=Living room.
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
    // A quote still open at the end of the line makes the split fail, although the words found so
    // far are already in the vector.
    return !inQuotes;
}

// Reads a whole number within lo..hi, both ends allowed, and writes out only on success. Base 0
// lets strtol take the C notations, so 0x10 is 16 and 010 is 8.
bool toInt(const std::string& text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    // strtol leaves end at the first character it could not use, so 12ms is refused at the m.
    // Empty text also ends at the terminator and needs its own test.
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

using Setter = std::function<void(BoxState&, long)>;

// Keys with a whole-number value: range, unit for the message, what they set.
struct NumberKey {
    // Both ends are allowed values. The setters narrow without checking, so the range has to fit
    // the field that is written.
    long lo, hi;
    const char* unit;
    Setter set;
};

// Makes the setter for a number held directly in BoxState, casting to whatever type the field has.
// Fields inside settings, readings, faults or behaviour are reached through lambdas instead,
// because a member pointer names just one level.
template <typename T>
Setter into(T BoxState::*field) {
    return [field](BoxState& b, long v) { b.*field = static_cast<T>(v); };
}

// Built on the first call and shared from then on. A new numeric key needs an entry here and
// nothing in applyKey, which finds it by name and builds the range message from the same entry.
const std::map<std::string, NumberKey>& numberKeys() {
    static const std::map<std::string, NumberKey> keys = {
        {"group", {0, 65535, "", into(&BoxState::groupId)}},
        {"device", {0, 255, "", into(&BoxState::deviceId)}},
        {"aux-word", {0, 65535, "", into(&BoxState::auxWord)}},
        {"delay", {0, 60000, " ms", [](BoxState& b, long v) { b.faults.delayMs = int(v); }}},
        {"jitter", {0, 60000, " ms", [](BoxState& b, long v) { b.faults.jitterMs = int(v); }}},
        {"status", {1, 255, "", [](BoxState& b, long v) { b.faults.statusByte = uint8_t(v); }}},
        {"baud", {0, UINT32_MAX, "", [](BoxState& b, long v) { b.settings.baud = uint32_t(v); }}},
        {"streaming", {0, 255, "", [](BoxState& b, long v) { b.settings.streaming = uint8_t(v); }}},
        {"bitrate-fullhd",
         {0, 65535, "", [](BoxState& b, long v) { b.settings.bitrate[0] = uint16_t(v); }}},
        {"bitrate-hd",
         {0, 65535, "", [](BoxState& b, long v) { b.settings.bitrate[1] = uint16_t(v); }}},
        {"bitrate-sd",
         {0, 65535, "", [](BoxState& b, long v) { b.settings.bitrate[2] = uint16_t(v); }}},
        {"output-path",
         {0, 255, "", [](BoxState& b, long v) { b.settings.outputPath = uint8_t(v); }}},
        {"downscale-fullhd",
         {0, 255, "", [](BoxState& b, long v) { b.settings.downscale[0] = uint8_t(v); }}},
        {"downscale-hd",
         {0, 255, "", [](BoxState& b, long v) { b.settings.downscale[1] = uint8_t(v); }}},
        {"screen", {0, 255, "", [](BoxState& b, long v) { b.settings.screen = uint8_t(v); }}},
        {"osd", {0, 255, "", [](BoxState& b, long v) { b.settings.osd = uint8_t(v); }}},
        {"link", {0, 255, "", [](BoxState& b, long v) { b.readings.link = uint8_t(v); }}},
        {"hdcp", {0, 255, "", [](BoxState& b, long v) { b.readings.hdcp = uint8_t(v); }}},
        {"video-lock",
         {0, 255, "", [](BoxState& b, long v) { b.readings.videoLock = uint8_t(v); }}},
        {"p259",
         {0, UINT32_MAX, "", [](BoxState& b, long v) { b.readings.param259 = uint32_t(v); }}},
        {"p259-entries",
         {0, 16, "", [](BoxState& b, long v) { b.readings.param259Entries = int(v); }}},
        {"reboot-ms",
         {0, 600000, " ms", [](BoxState& b, long v) { b.behaviour.rebootMs = int(v); }}},
        {"upgrade-ms",
         {0, 600000, " ms", [](BoxState& b, long v) { b.behaviour.upgradeMs = int(v); }}},
        {"max-image",
         {1, UINT32_MAX, " bytes",
          [](BoxState& b, long v) { b.behaviour.maxImage = uint32_t(v); }}},
        {"memory",
         {0, UINT32_MAX, " bytes", [](BoxState& b, long v) { b.behaviour.memory = uint32_t(v); }}},
        {"chunk-delay-first",
         {0, 60000, " ms", [](BoxState& b, long v) { b.behaviour.firstChunkDelayMs = int(v); }}},
    };
    return keys;
}

// Applies one key=value (or a bare fault flag) to the box; returns an error text or "".
std::string applyKey(BoxState& box, const std::string& key, const std::string& value, bool hasValue,
                     bool* ipGiven, bool* macGiven) {
    static const std::map<std::string, bool BoxFaults::*> faultFlags = {
        {"silent", &BoxFaults::silent},
        {"bad-header", &BoxFaults::badHeaderSum},
        {"bad-payload", &BoxFaults::badPayloadSum},
        {"wrong-code-first", &BoxFaults::wrongCodeFirst},
        {"no-envelope", &BoxFaults::noEnvelope},
        {"changing-discovery", &BoxFaults::changingDiscovery},
        {"short", &BoxFaults::shortReplies},
        {"empty-answers", &BoxFaults::emptyAnswers},
        {"unacknowledged-sets", &BoxFaults::unacknowledgedSets},
    };
    // Flags come before the test for a missing value, because they are the keys that stand alone.
    // A line can switch a flag on but not off, so one already set in the prototype stays set.
    if (auto it = faultFlags.find(key); it != faultFlags.end()) {
        if (hasValue) return "flag '" + key + "' takes no value";
        box.faults.*(it->second) = true;
        return "";
    }
    if (key == "upgrade-fails") {
        if (hasValue) return "flag '" + key + "' takes no value";
        box.behaviour.upgradeFails = true;
        return "";
    }
    // From here on every key needs an equals sign. An empty value, as in key=, passes this test
    // and is left to the key's own parsing.
    if (!hasValue) return "'" + key + "' needs a value (" + key + "=...)";
    if (auto it = numberKeys().find(key); it != numberKeys().end()) {
        long v = 0;
        const NumberKey& k = it->second;
        if (!toInt(value, k.lo, k.hi, &v))
            return key + " must be " + std::to_string(k.lo) + ".." + std::to_string(k.hi) + k.unit;
        k.set(box, v);
        return "";
    }
    // The lambdas capture nothing, so they convert to plain function pointers, each returning the
    // place to write in the given box. The stored network address has no key of its own, as
    // settleAddress copies it from the box's address.
    static const std::map<std::string, Ipv4* (*)(BoxState&)> addressKeys = {
        {"netmask", [](BoxState& b) { return &b.settings.network.netmask; }},
        {"gateway", [](BoxState& b) { return &b.settings.network.gateway; }},
    };
    static const std::map<std::string, std::array<uint8_t, 32>* (*)(BoxState&)> textKeys = {
        {"name", [](BoxState& b) { return &b.name; }},
        {"version", [](BoxState& b) { return &b.readings.version; }},
        {"encoder-version", [](BoxState& b) { return &b.readings.encoderVersion; }},
    };
    if (auto it = textKeys.find(key); it != textKeys.end()) {
        // Counts bytes, not characters, to match the 32-byte array, so a name with multi-byte
        // letters reaches the limit sooner.
        if (value.size() > 32) return key + " longer than 32 bytes";
        setTextField(*it->second(box), value);
    } else if (auto a = addressKeys.find(key); a != addressKeys.end()) {
        const std::optional<Ipv4> address = parseIpv4(value);
        if (!address) return "bad " + key + " '" + value + "'";
        *a->second(box) = *address;
    } else if (key == "name-hex") {
        // A name no console would give, such as one holding control characters.
        std::vector<uint8_t> bytes;
        if (!parseHex(value, &bytes) || bytes.size() > 32)
            return "name-hex must be at most 32 bytes as hex pairs";
        setTextField(box.name, std::string(bytes.begin(), bytes.end()));
    } else if (key == "ip") {
        const std::optional<Ipv4> address = parseIpv4(value);
        if (!address) return "bad address '" + value + "'";
        // The flag raised with this tells loadBoxConfig not to draw an address from nextIp; the
        // mac key does the same for the derived MAC.
        box.ip = *address;
        *ipGiven = true;
    } else if (key == "answer-from") {
        const std::optional<Ipv4> address = parseIpv4(value);
        // Zero is refused because a zero answerFrom is how a box without a second address is
        // marked.
        if (!address || address->isZero()) return "bad answer-from '" + value + "'";
        box.answerFrom = *address;
    } else if (key == "mac") {
        const std::optional<Mac> mac = parseMac(value);
        if (!mac) return "bad MAC '" + value + "' (12 hex digits)";
        box.mac = *mac;
        *macGiven = true;
    } else if (key == "dhcp") {
        if (value != "on" && value != "off") return "dhcp must be on or off";
        box.settings.network.dhcp = value == "on" ? 1 : 0;
    } else if (key == "block") {
        std::vector<uint8_t> bytes;
        if (!parseHex(value, &bytes) || bytes.size() > static_cast<size_t>(kMaxBlockSize))
            return "block must be at most " + std::to_string(kMaxBlockSize) + " bytes as hex pairs";
        box.settings.block = bytes;
    } else if (key == "refuse-chunk") {
        if (!parseChunkRefusal(value, &box.behaviour))
            return "refuse-chunk must be N:STATUS or last:STATUS (status 1..255)";
    } else if (key == "drop") {
        char* end = nullptr;
        // As in toInt, end must reach the terminator, so 0.5x is refused instead of being read as
        // 0.5.
        const double d = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || d < 0 || d > 1) return "drop must be 0..1";
        box.faults.dropRate = d;
    } else if (key == "ignore") {
        char* end = nullptr;
        const double d = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || d < 0 || d > 1) return "ignore must be 0..1";
        box.faults.ignoreRate = d;
    } else {
        return "unknown key '" + key + "'";
    }
    return "";
}

// A box of one kind made from the prototype, before its own words apply.
BoxState newBox(const BoxState& prototype, BoxKind kind, int n) {
    const bool tx = kind == BoxKind::Tx;
    // Everything starts as the prototype has it; the lines below then replace its kind, group,
    // device number, name and version texts.
    BoxState box = prototype;
    box.kind = kind;
    // The box number serves as both group and device until a key says otherwise. The casts keep
    // the low bits, so box 300 gets group 300 but device 44 (300 - 256).
    box.groupId = static_cast<uint16_t>(n);
    box.deviceId = static_cast<uint8_t>(n);
    setTextField(box.name, (tx ? "TX-" : "RX-") + std::to_string(n));
    setTextField(box.readings.version, tx ? "TX 2.4.1" : "RX 2.4.1");
    setTextField(box.readings.encoderVersion, tx ? "ENC 1.7.3" : "");
    return box;
}

// Once the box's address is known: its stored settings start as what it runs with.
void settleAddress(BoxState& box, bool gatewayGiven) {
    // Must run after the address is final, since both the stored address and the default gateway
    // are taken from it.
    box.settings.network.ip = box.ip;
    if (!gatewayGiven)
        box.settings.network.gateway = Ipv4{{box.ip.octets[0], box.ip.octets[1], 0, 1}};
}

// Where a kind is counted in the per-kind box counts.
size_t slotOf(BoxKind kind) { return kind == BoxKind::Tx ? 1 : 0; }

// Why box k's second address cannot be: it is a box's own address or an earlier box's second
// one (so of two equal second addresses the later line is named); "" when it is free.
std::string secondAddressClash(const std::vector<BoxState>& boxes, size_t k) {
    const Ipv4& second = boxes[k].answerFrom;
    if (second.isZero()) return "";
    // Own addresses are compared across the whole list, second addresses only with earlier boxes.
    // If boxes 1 and 3 share a second address, the check passes for 1 and fails for 3.
    for (size_t j = 0; j < boxes.size(); ++j) {
        const bool own = boxes[j].ip == second;
        if (own && j == k) return "answer-from " + formatIpv4(second) + " is the box's own address";
        if (own || (j < k && boxes[j].answerFrom == second))
            return "answer-from " + formatIpv4(second) + " is another box's address";
    }
    return "";
}

}  // namespace

// Stops at the first bad line and names it. Boxes from the lines before it stay in the vector, and
// nextIp stays advanced, so a caller that goes on after a failure has to allow for both.
ConfigResult loadBoxConfig(const std::string& text, const BoxState& prototype, Ipv4& nextIp,
                           std::vector<BoxState>* boxes) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    int count[2] = {0, 0};
    // Counting the boxes already present lets numbering go on: with two Tx boxes in the list, the
    // first tx line here becomes TX-3 in group 3.
    for (const BoxState& b : *boxes) ++count[slotOf(b.kind)];
    const size_t firstNew = boxes->size();
    std::vector<int> lineOf;  // the line of each box this text adds
    while (std::getline(in, line)) {
        ++lineNo;
        // A hash starts a comment when no quote stands before it; find gives npos, the largest
        // value, when the line has no quote at all. With a quote earlier in the line nothing is
        // cut.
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
        const BoxKind kind = words[0] == "tx" ? BoxKind::Tx : BoxKind::Rx;
        BoxState box = newBox(prototype, kind, ++count[slotOf(kind)]);
        bool ipGiven = false, macGiven = false, gatewayGiven = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const size_t eq = words[i].find('=');
            const bool hasValue = eq != std::string::npos;
            // Only the first equals sign separates, so a value may itself contain one. Without
            // any, substr(0, npos) makes the whole word the key.
            const std::string key = words[i].substr(0, eq);
            const std::string value = hasValue ? words[i].substr(eq + 1) : "";
            const std::string err = applyKey(box, key, value, hasValue, &ipGiven, &macGiven);
            if (!err.empty()) return fail(err);
            gatewayGiven = gatewayGiven || key == "gateway";
        }
        // An address given on the line leaves nextIp untouched. The MAC follows because it is
        // derived from the address, whichever way that was obtained.
        if (!ipGiven) box.ip = takeIp(nextIp);
        if (!macGiven) box.mac = macFromIp(box.ip);
        settleAddress(box, gatewayGiven);
        boxes->push_back(box);
        lineOf.push_back(lineNo);
    }
    // Once every address is known: a box given later may take a second address's place.
    for (size_t k = firstNew; k < boxes->size(); ++k) {
        // lineOf covers just the boxes added here, hence the offset: with four boxes beforehand,
        // box 5 takes its line from lineOf[1].
        if (const std::string clash = secondAddressClash(*boxes, k); !clash.empty())
            return ConfigResult{false,
                                "line " + std::to_string(lineOf[k - firstNew]) + ": " + clash};
    }
    return {};
}

ConfigResult loadBoxConfig(const std::string& text, const BoxFaults& defaults, Ipv4& nextIp,
                           std::vector<BoxState>* boxes) {
    BoxState prototype;
    prototype.faults = defaults;
    return loadBoxConfig(text, prototype, nextIp, boxes);
}

// Numbers run from 1 on each call, whatever the vector already holds, so names and groups do not
// continue from earlier boxes.
void addGeneratedBoxes(BoxKind kind, int count, int txCount, const BoxState& prototype,
                       Ipv4& nextIp, std::vector<BoxState>* boxes) {
    for (int i = 1; i <= count; ++i) {
        BoxState box = newBox(prototype, kind, i);
        box.ip = takeIp(nextIp);
        box.mac = macFromIp(box.ip);
        settleAddress(box, false);
        // Each Rx starts on the group of one of the Tx boxes, round robin.
        const bool ownGroup = kind == BoxKind::Tx || txCount == 0;
        // With three Tx boxes, Rx 3 joins group 3 and Rx 4 wraps round to (4 - 1) % 3 + 1 = 1.
        // Without a Tx the box keeps its own number, which also avoids dividing by zero.
        box.groupId = static_cast<uint16_t>(ownGroup ? i : (i - 1) % txCount + 1);
        boxes->push_back(box);
    }
}

bool parseChunkRefusal(const std::string& text, BoxBehaviour* behaviour) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string which = text.substr(0, colon);
    const std::string status = text.substr(colon + 1);
    const auto number = [](const std::string& digits, long hi, long* out) {
        // Nine digits always fit in a long, so stol cannot throw for range; signs, blanks and hex
        // are refused by the digit test.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        *out = std::stol(digits);
        return *out <= hi;
    };
    // The word last skips the number parsing and leaves kLastChunk in place. So 3:7 stores chunk 3
    // with status 7, and last:7 stores kLastChunk with 7.
    long index = kLastChunk;
    long code = 0;
    if (which != "last" && !number(which, 1 << 20, &index)) return false;
    if (!number(status, 255, &code) || code == 0) return false;
    // Written only after both halves have passed, so refused text leaves the behaviour as it was.
    behaviour->refusedChunk = static_cast<int>(index);
    behaviour->refusedChunkStatus = static_cast<uint8_t>(code);
    return true;
}

bool parseDhcpPool(const std::string& text, DhcpPool* pool) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    const std::optional<Ipv4> first = parseIpv4(text.substr(0, dash));
    const std::optional<Ipv4> last = parseIpv4(text.substr(dash + 1));
    if (!first || !last || readBe32(first->octets.data()) > readBe32(last->octets.data()))
        return false;
    *pool = DhcpPool{*first, *last};
    return true;
}

std::vector<Ipv4> boxAddresses(const std::vector<BoxState>& boxes) {
    std::vector<Ipv4> addresses;
    for (const BoxState& box : boxes) {
        addresses.push_back(box.ip);
        if (!box.answerFrom.isZero()) addresses.push_back(box.answerFrom);
    }
    return addresses;
}

// Dispatch uses index to subscript the box vector, so this has to run again if boxes are added or
// reordered.
void finishBoxes(unsigned seed, std::vector<BoxState>* boxes) {
    for (size_t i = 0; i < boxes->size(); ++i) {
        BoxState& box = (*boxes)[i];
        box.index = static_cast<int>(i);
        // The position is added to the scaled seed, so boxes of one run get different seeds while
        // the same seed and list repeat a run: seed 1 gives box 2 the value 7921.
        box.rng.seed(seed * 7919u + static_cast<unsigned>(i));
        // Dropped before the copy is made, so that the snapshot does not carry an older snapshot
        // inside it. The copy includes the index and the freshly seeded random source set above.
        box.factory.reset();
        box.factory = std::make_shared<const BoxState>(box);
    }
}

}  // namespace orbel::boxsim
