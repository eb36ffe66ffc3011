// orbelctl status and get-version: the live state and the firmware versions of one box.
#include <string>

#include "device_cli.h"
#include "device/rx_commands.h"
#include "device/texts.h"
#include "device/tx_commands.h"
#include "protocol/value_text.h"

namespace {

// The version texts: Tx and encoder versions of a transmitter, the Rx version of a receiver.
int readVersions(const BoxTarget& t, Reading* reading) {
    if (t.tx()) {
        uint8_t versions[64] = {};
        const int result = IptvTxTcpGetVersions(t.ip, versions);
        const std::string tx = decodeTextField(versions, 32);
        const std::string encoder = decodeTextField(versions + 32, 32);
        *reading = {{{"txVersion", tx}, {"encoderVersion", encoder}},
                    "Tx Version: " + tx + "\nEncoder Version: " + encoder};
        return result;
    }
    uint8_t version[32] = {};
    const int result = IptvRxTcpGetVersion(t.ip, version);
    const std::string rx = decodeTextField(version, 32);
    *reading = {{{"rxVersion", rx}}, "Rx Version: " + rx};
    return result;
}

// One of the live states the status shows.
struct StateReading {
    const char* key;
    const char* label;
    int (*tx)(const uint8_t*, int*);
    int (*rx)(const uint8_t*, int*);
    const char* (*text)(int);
};

const StateReading kStates[] = {
    {"link", "Link", IptvTxTcpGetLanStatus, IptvRxTcpGetLanStatus, lanStatusText},
    {"hdcp", "HDCP", IptvTxTcpGetHdcpStatus, IptvRxTcpGetHdcpStatus, hdcpStatusText},
    {"videoLock", "Video Lock", IptvTxTcpGetVideoLock, IptvRxTcpGetVideoLock, videoLockText},
};

Outcome readStatus(const BoxTarget& t) {
    Outcome outcome{0, {nlohmann::json::object(), ""}, ""};
    for (const StateReading& s : kStates) {
        int value = 0;
        if ((t.tx() ? s.tx : s.rx)(t.ip, &value) != 0) {
            return {-1, {}, std::string("the box did not answer the ") + s.label + " reading"};
        }
        outcome.reading.json[s.key] = codedReading(value, s.text(value)).json;
        outcome.reading.text += std::string(s.label) + ": " + s.text(value) + "\n";
    }
    Reading versions;
    if (readVersions(t, &versions) != 0) {
        return {-1, {}, "the box did not answer the version reading"};
    }
    outcome.reading.json.update(versions.json);
    outcome.reading.text += versions.text;
    return outcome;
}

}  // namespace

void addStatusCommands(CLI::App& app, int& exitCode) {
    addOperation(app, exitCode,
                 {"status", "Show a box's link, HDCP and video lock states and its versions",
                  Addressing::ByIp, KindRule::Required, BoxKind::Unset, true},
                 readStatus);
    addOperation(app, exitCode,
                 {"get-version", "Read a box's firmware version texts", Addressing::ByIp,
                  KindRule::Required, BoxKind::Unset, true},
                 [](const BoxTarget& t) {
                     Outcome outcome;
                     outcome.result = readVersions(t, &outcome.reading);
                     return outcome;
                 });
}
