// An Update on a lossy LAN: 200 receivers that each lose a tenth of the requests and a tenth of
// the answers, 3 silent ones and 3 that never acknowledge (tests/modes/lossy_boxes.conf).
// Repeated requests get every change onto every answering box; the changes whose acknowledgement
// was lost are read back and reported as applied, and the report names exactly the silent boxes
// as unknown; reading the boxes back shows the changes are really there.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/device_client.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "modes/row_list.h"
#include "net/lan_console.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

constexpr int kLossy = 200;
constexpr int kSilent = 3;
constexpr int kDeaf = 3;

std::string newName(const Ipv4& box) { return "Lossy-" + std::to_string(box.octets[3]); }
int newGroup(const Ipv4& box) { return 1000 + box.octets[3]; }

// Reads one value back, asking again if the loss takes every send of a reading (bounded).
template <typename Read>
auto readBack(Read read) {
    auto result = read();
    for (int i = 0; i < 3 && !result; ++i) result = read();
    return result;
}

using LossyBoxes = LanConsole;

TEST_F(LossyBoxes, AnUpdateAppliesEveryChangeAndReportsTheSilentBoxesTruthfully) {
    std::vector<Ipv4> boxes;
    for (int i = 1; i <= kLossy; ++i) boxes.push_back(Ipv4{{10, 77, 1, static_cast<uint8_t>(i)}});
    std::set<std::string> silent;
    for (int i = 1; i <= kSilent; ++i) {
        const Ipv4 box{{10, 77, 9, static_cast<uint8_t>(i)}};
        boxes.push_back(box);
        silent.insert(formatMac(Mac{lan::macOf(box.octets)}));
    }
    std::set<std::string> deaf;
    for (int i = 1; i <= kDeaf; ++i) {
        const Ipv4 box{{10, 77, 8, static_cast<uint8_t>(i)}};
        boxes.push_back(box);
        deaf.insert(formatMac(Mac{lan::macOf(box.octets)}));
    }
    // The boxes as a scan would have listed them; each gets a new name and group id.
    for (const Ipv4& box : boxes) know(box);
    VectorRowList tx;
    VectorRowList rx;
    for (const DeviceInfo& record : m_console.registry().snapshot(BoxKind::Rx)) {
        const Ipv4 box{
            {record.ipAddress[0], record.ipAddress[1], record.ipAddress[2], record.ipAddress[3]}};
        DeviceRow row = deviceRow(record);
        row[COL_NAME] = newName(box);
        row[COL_GROUP_ID] = std::to_string(newGroup(box));
        rx.appendRow(row);
    }
    DeviceClient client(m_console.exchanger(), m_log);
    DeviceUpdateExecutor executor(client, m_console.registry());
    const UpdateResult result = commitRowsToRegistry(tx, rx, m_console.registry(), executor, m_log);

    EXPECT_EQ(result.sent.size(), boxes.size() * 2);
    std::set<std::string> failed, readBackBoxes;
    for (const IdentityCommand& command : result.failed) {
        failed.insert(formatMac(command.mac));
        EXPECT_EQ(command.result, DeviceStatus::NoReply) << describeCommand(command);
        EXPECT_EQ(command.fate, ChangeFate::Unknown) << describeCommand(command);
    }
    for (const IdentityCommand& command : result.sent) {
        if (command.fate == ChangeFate::ReadBack) readBackBoxes.insert(formatMac(command.mac));
    }
    EXPECT_EQ(failed, silent);
    EXPECT_EQ(readBackBoxes, deaf);
    EXPECT_EQ(result.failed.size(), static_cast<size_t>(kSilent * 2));
    const std::string summary = updateSummaryText(result);
    EXPECT_NE(summary.find("Update: 400 applied, 6 applied (acknowledgement lost; read back), 6 "
                           "unknown (no answer to the read either)."),
              std::string::npos)
        << summary;

    // What was reported applied is on the boxes and in the registry; the silent boxes' records
    // are unchanged. The boxes are read side by side, as the Update sent to them: one after the
    // other, every lost read's wait before it is sent again would add up.
    constexpr size_t kReaders = 20;
    std::vector<std::string> readings(kLossy);  // per box: what it read back, or why not
    std::vector<std::thread> readers;
    for (size_t r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            for (size_t i = r; i < static_cast<size_t>(kLossy); i += kReaders) {
                const Ipv4& box = boxes[i];
                const auto name = readBack([&] { return client.name(box); });
                const auto group = readBack([&] { return client.groupId(box); });
                readings[i] = (name.value ? decodeNameField(*name.value) : name.description()) +
                              " " +
                              (group.value ? std::to_string(*group.value) : group.description());
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    for (size_t i = 0; i < static_cast<size_t>(kLossy); ++i) {
        EXPECT_EQ(readings[i], newName(boxes[i]) + " " + std::to_string(newGroup(boxes[i])))
            << formatIpv4(boxes[i]);
    }
    // The boxes whose acknowledgements were lost do hold what was reported applied.
    for (size_t i = kLossy + kSilent; i < boxes.size(); ++i) {
        const auto group = client.groupId(boxes[i]);
        EXPECT_EQ(group.value, std::optional<uint16_t>(newGroup(boxes[i]))) << formatIpv4(boxes[i]);
    }
    int changed = 0;
    for (const DeviceInfo& record : m_console.registry().snapshot(BoxKind::Rx)) {
        if (record.groupId >= 1000) ++changed;
    }
    EXPECT_EQ(changed, kLossy + kDeaf);
}

}  // namespace
}  // namespace orbel
