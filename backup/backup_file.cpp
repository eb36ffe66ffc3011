/*
 * Turns the settings of many boxes into indented JSON text and back, and moves that text to and
 * from disk. Saving runs from saveBoxes, which reads each found box and collects what it
 * delivered, through backupText to an atomic file replacement. Loading goes the other way: a
 * size-limited read, a scan of the raw text, the JSON parse, the header checks, then a check of
 * each box. Both directions walk the table behind numberSettings(), so a numeric setting added
 * there is written and accepted here without further code. Failures come back as text for the
 * operator.
 */
#include "backup/backup_file.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "modes/atomic_file.h"
#include "modes/file_access.h"
#include "net/registry.h"

namespace orbel {

namespace {

using nlohmann::json;
// Written in a fixed order that a reader follows: the MAC, the kind and the name first.
using ordered = nlohmann::ordered_json;

// Written to each file and compared exactly by parseBackup, so changing it makes the files already
// saved unreadable.
constexpr const char* kFormatName = "zelvan-orbel-backup";
// A backup of thousands of boxes stays far below it.
constexpr size_t kMaxBackupBytes = size_t{64} << 20;

const char* kindKey(BoxKind kind) { return kind == BoxKind::Tx ? "tx" : "rx"; }
const char* kindName(BoxKind kind) { return kind == BoxKind::Tx ? "a Tx" : "an Rx"; }

// A setting that was not read is left out rather than written as 0, so boxFrom leaves it empty
// again and the file claims no value the box did not deliver.
ordered boxJson(const BoxSettings& box) {
    ordered j = ordered::object();
    j["mac"] = formatMac(box.mac);
    j["kind"] = kindKey(box.kind);
    if (box.name) {
        const std::string text = decodeNameField(*box.name);
        j["name"] = text;
        // The decoded text is encoded again to see whether it gives the same bytes back. An
        // invalid byte decodes to U+FFFD, which encodes to other bytes, so the raw ones are added;
        // boxFrom then prefers them to the text.
        if (encodeNameField(text) != box.name) {
            j["nameBytes"] = formatHex(box.name->data(), box.name->size());
        }
    }
    for (const NumberSetting& setting : numberSettings()) {
        if (const auto& value = box.*setting.field; value) j[setting.key] = *value;
    }
    if (box.network) {
        j["address"] = formatIpv4(box.network->address);
        j["netmask"] = formatIpv4(box.network->netmask);
        j["gateway"] = formatIpv4(box.network->gateway);
    }
    if (!box.version.empty()) j["version"] = box.version;
    if (!box.encoderVersion.empty()) j["encoderVersion"] = box.encoderVersion;
    return j;
}

// Reads one box; "" or why it cannot be taken.
std::string boxFrom(const json& j, BoxSettings& box) {
    if (!j.is_object()) return "is not an object";
    const auto mac = j.contains("mac") && j["mac"].is_string()
                         ? parseMac(j["mac"].get<std::string>())
                         : std::nullopt;
    if (!mac) return "\"mac\" must be 12 hex digits";
    box.mac = *mac;
    // A missing kind becomes null, which equals neither string, so absent, misspelt and non-text
    // kinds all end in the same message.
    const json kind = j.value("kind", json());
    if (kind != "tx" && kind != "rx") return "\"kind\" must be \"tx\" or \"rx\"";
    box.kind = kind == "tx" ? BoxKind::Tx : BoxKind::Rx;

    std::set<std::string> known = {"mac",     "kind",    "name",    "nameBytes",     "address",
                                   "netmask", "gateway", "version", "encoderVersion"};
    for (const NumberSetting& setting : numberSettings()) {
        // A setting of the other kind gets its own message: "osdMode" in a Tx entry is refused
        // here, before the loop over all keys could call it unknown.
        if (!j.contains(setting.key)) continue;
        if (!hasSetting(setting.scope, box.kind)) {
            return std::string("\"") + setting.key + "\" is not a setting of " + kindName(box.kind);
        }
        known.insert(setting.key);
        const json& v = j[setting.key];
        // The parser stores a number without a minus sign as unsigned, so its upper bound is
        // compared as uint64_t: 18446744073709551615 read as int64_t would come out as -1 and slip
        // under the maximum. 8000.0 is a float to the parser and is refused although it is whole.
        const bool inRange = v.is_number_integer() &&
                             (v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(setting.max)
                                                     : v.get<int64_t>() <= setting.max) &&
                             (v.is_number_unsigned() || v.get<int64_t>() >= setting.min);
        if (!inRange) {
            return std::string("\"") + setting.key + "\" must be a whole number from " +
                   std::to_string(setting.min) + " to " + std::to_string(setting.max);
        }
        box.*setting.field = v.get<int64_t>();
    }
    // An unknown key refuses the file instead of being skipped, so a mistyped setting in an edited
    // file is reported and not silently lost.
    for (const auto& [key, value] : j.items()) {
        if (!known.count(key)) return "unknown setting \"" + key + "\"";
    }
    // Checked before the get<std::string>() and value() calls below, which throw a type_error on a
    // value of another type; parseBackup catches only parse_error.
    for (const char* key : {"name", "nameBytes", "version", "encoderVersion"}) {
        if (j.contains(key) && !j[key].is_string()) {
            return std::string("\"") + key + "\" must be a text";
        }
    }
    if (j.contains("nameBytes")) {
        std::vector<uint8_t> bytes;
        // The length must be exact before the copy below, which writes as many bytes as were
        // parsed into the fixed-size name field.
        if (!parseHex(j["nameBytes"].get<std::string>(), &bytes) || bytes.size() != 32) {
            return "\"nameBytes\" must be 32 bytes in hex";
        }
        box.name.emplace();
        std::copy(bytes.begin(), bytes.end(), box.name->begin());
    } else if (j.contains("name")) {
        box.name = encodeNameField(j["name"].get<std::string>());
        if (!box.name) return "\"name\" is longer than 32 bytes";
    }
    // The three form one setting, so a box entry gives all of them or none; one or two would leave
    // a network address half filled.
    const int given =
        int(j.contains("address")) + int(j.contains("netmask")) + int(j.contains("gateway"));
    if (given == 3) {
        NetworkAddress network;
        for (auto [key, field] :
             {std::pair{"address", &network.address}, std::pair{"netmask", &network.netmask},
              std::pair{"gateway", &network.gateway}}) {
            const auto ip =
                j[key].is_string() ? parseIpv4(j[key].get<std::string>()) : std::nullopt;
            if (!ip) return std::string("\"") + key + "\" must be a dotted IPv4 address";
            *field = *ip;
        }
        box.network = network;
    } else if (given != 0) {
        return "\"address\", \"netmask\" and \"gateway\" go together";
    }
    box.version = j.value("version", "");
    box.encoderVersion = j.value("encoderVersion", "");
    return "";
}

BackupFileResult failed(std::string error) { return {false, std::move(error)}; }

// The most boxes a file may list: the most a scan can find.
constexpr size_t kMaxBackupBoxes = kMaxRegisteredBoxes;
// A box entry holds at most a couple of dozen values; the file's own keys a few more.
constexpr size_t kMaxValuesPerBox = 24;
// A full Tx entry has 20 keys: 9 texts and 11 numbers. shapeProblem counts it as 20 (its brace and
// 19 commas) plus the comma before the next box, so 24 leaves some room; new settings use it up.
constexpr size_t kMaxValues = kMaxBackupBoxes * kMaxValuesPerBox + 16;
// The file, a box, its values: nothing in a backup nests deeper.
constexpr size_t kMaxDepth = 3;
// Names, versions and their hex are a few dozen bytes.
constexpr size_t kMaxTextBytes = 4096;

// Why the text cannot be a backup, found in one pass over it without building anything, or "":
// parsing a document builds a value for each one in it, many times its text's size when the
// text is a million tiny values or arrays nested a million deep.
std::string shapeProblem(std::string_view text) {
    size_t depth = 0, values = 0, stringStart = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside a string, brackets and commas are plain text: a box named "a,{b" must add neither
        // values nor depth.
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            } else if (i - stringStart > kMaxTextBytes) {
                return "not a backup file: it holds a text longer than " +
                       std::to_string(kMaxTextBytes) + " bytes";
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                stringStart = i;
                break;
            case '[':
            case '{':
                if (++depth > kMaxDepth) {
                    return "not a backup file: it nests deeper than " + std::to_string(kMaxDepth) +
                           " levels";
                }
                // Opening brackets and commas together give the number of entries: [1,2,3] counts
                // 1 for the bracket and 2 for the commas, 3 in all. An empty list still counts as
                // 1.
                ++values;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            case ',':
                ++values;
                break;
            default:
                break;
        }
        if (values > kMaxValues) {
            return "not a backup file: it holds more values than " +
                   std::to_string(kMaxBackupBoxes) + " boxes can";
        }
    }
    return "";
}

}  // namespace

std::string backupText(const Backup& backup) {
    ordered boxes = ordered::array();
    for (const BoxSettings& box : backup.boxes) boxes.push_back(boxJson(box));
    // A braced list made up of pairs that start with a string becomes a JSON object, with its keys
    // kept in this order.
    const ordered file = {{"format", kFormatName},
                          {"version", kBackupFormatVersion},
                          {"saved", backup.savedAt},
                          {"boxes", std::move(boxes)}};
    // Every text in it is valid UTF-8 (names are decoded with U+FFFD for bad bytes).
    return file.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

BackupFileResult parseBackup(std::string_view text, Backup& backup) {
    backup = {};
    if (std::string problem = shapeProblem(text); !problem.empty()) return failed(problem);
    json file;
    try {
        file = json::parse(text);
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." reads on
        // from "parse error".
        const std::string what = e.what();
        const size_t at = what.find("parse error");
        return failed("not a backup file: " + (at == std::string::npos ? what : what.substr(at)));
    }
    // The object test must come first, because value() throws on anything that is not an object.
    if (!file.is_object() || file.value("format", json()) != kFormatName) {
        return failed("not a backup file: \"format\" is not \"" + std::string(kFormatName) + "\"");
    }
    const json version = file.value("version", json());
    if (!version.is_number_integer() || version.get<int64_t>() < 1) {
        return failed("not a backup file: \"version\" must be a whole number");
    }
    // Tested before "boxes", so that a file of version 2 is reported as too new and not as
    // malformed if its layout has changed.
    if (version.get<int64_t>() > kBackupFormatVersion) {
        return failed("the file was written in format version " + version.dump() +
                      " by a newer console; this one reads version " +
                      std::to_string(kBackupFormatVersion));
    }
    if (!file.contains("boxes") || !file["boxes"].is_array()) {
        return failed("not a backup file: \"boxes\" must be a list");
    }
    // Filled aside and moved to the caller only after the last box passes: an error in box 2 must
    // not hand out box 1 alone.
    Backup read;
    read.savedAt = file.value("saved", json()).is_string() ? file["saved"].get<std::string>() : "";
    std::set<std::string> macs;
    for (size_t i = 0; i < file["boxes"].size(); ++i) {
        BoxSettings box;
        const std::string error = boxFrom(file["boxes"][i], box);
        // Boxes are numbered from 1 for the operator. When the MAC itself is at fault there is
        // none to show; that case is recognised by how boxFrom's message begins, so the two must
        // change together.
        const std::string which =
            "box " + std::to_string(i + 1) +
            (error.rfind("\"mac\"", 0) == 0 ? "" : " (" + formatMac(box.mac) + ")");
        if (!error.empty()) return failed(which + ": " + error);
        // Compares the parsed address in its formatted form, not the file's own text, so two
        // spellings that parse to the same MAC count as a duplicate.
        if (!macs.insert(formatMac(box.mac)).second) return failed(which + ": listed twice");
        read.boxes.push_back(std::move(box));
    }
    backup = std::move(read);
    return {true, {}};
}

BackupFileResult saveBackup(const std::string& path, const Backup& backup) {
    const FileReplaceResult written = replaceFileAtomically(path, backupText(backup), false);
    if (!written.ok) return failed(path + " cannot be written: " + written.error);
    return {true, {}};
}

BackupFileResult loadBackup(const std::string& path, Backup& backup) {
    backup = {};
    std::string bytes;
    const FileReadResult read = readRegularFile(path, kMaxBackupBytes, bytes);
    if (read.code == FileReadCode::Missing) return failed(path + " does not exist");
    if (!read) return failed(path + " cannot be read: " + read.reason);
    BackupFileResult parsed = parseBackup(bytes, backup);
    if (!parsed) parsed.error = path + ": " + parsed.error;
    return parsed;
}

SaveReport saveBoxes(DeviceClient& client, const std::vector<FoundBox>& found,
                     const std::string& path, const std::atomic<bool>* stop) {
    SaveReport report;
    Backup backup;
    backup.savedAt = backupTimestamp();
    for (const FoundBox& box : found) {
        // Returning here drops the boxes read so far: saved stays 0 and the file at path is not
        // touched.
        if (stop != nullptr && stop->load()) return report;
        SettingsReading reading = readSettings(client, {box.mac, box.address, box.kind}, stop);
        const std::string where = formatMac(box.mac) + " at " + formatIpv4(box.address);
        if (!reading.answered) {
            report.problems.push_back("no answer from " + where + ", not saved");
            continue;
        }
        if (!reading.unread.empty()) {
            std::string labels;
            for (const std::string& label : reading.unread) {
                labels += (labels.empty() ? "" : ", ") + label;
            }
            report.problems.push_back(where + ": " + labels + " not read, not saved");
        }
        // A box that answered only in part is saved too, without the settings named in the problem
        // line above.
        backup.boxes.push_back(std::move(reading.settings));
    }
    // Without this, a scan whose boxes are all silent would replace an earlier good backup with an
    // empty list.
    if (backup.boxes.empty()) {
        report.problems.push_back("no box answered; " + path + " is left as it was");
        return report;
    }
    if (const BackupFileResult written = saveBackup(path, backup); !written) {
        report.problems.push_back(written.error);
        return report;
    }
    report.saved = backup.boxes.size();
    return report;
}

std::string backupTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The text takes 20 characters and its terminator, so 32 bytes hold it.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace orbel
