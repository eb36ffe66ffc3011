// An Update at installation scale in the virtual LAN: 500 receivers answering after 50 ms, 25 of
// them silent (tests/modes/many_boxes.conf). Boxes are served side by side, so the Update ends
// within about one reply wait, and it reports exactly the silent boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "device/device_client.h"
#include "modes/commit.h"
#include "modes/device_text.h"
#include "modes/row_list.h"
#include "net/lan_console.h"
#include "protocol/value_text.h"

namespace orbel {
namespace {

constexpr int kAnswering = 475;
constexpr int kSilent = 25;

using ManyBoxes = LanConsole;

TEST_F(ManyBoxes, AnUpdateOfFiveHundredReportsExactlyTheSilentOnes) {
    m_console.resetScanState();
    m_console.scan(kScanAll, 1000);
    ASSERT_EQ(m_console.registry().count(BoxKind::Rx), static_cast<size_t>(kAnswering));
    // The silent boxes as a scan made before they fell silent would have listed them.
    std::set<std::string> silent;
    for (int i = 1; i <= kSilent; ++i) {
        const Ipv4 box{{10, 77, 9, static_cast<uint8_t>(i)}};
        know(box);
        silent.insert(formatMac(Mac{lan::macOf(box.octets)}));
    }
    // Every receiver to another group: one command each.
    VectorRowList tx;
    VectorRowList rx;
    for (const DeviceInfo& record : m_console.registry().snapshot(BoxKind::Rx)) {
        DeviceRow row = deviceRow(record);
        row[COL_GROUP_ID] = std::to_string(record.groupId + 100);
        rx.appendRow(row);
    }
    DeviceClient client(m_console.exchanger(), m_log);
    DeviceUpdateExecutor executor(client, m_console.registry());
    const auto start = std::chrono::steady_clock::now();
    const UpdateResult result = commitRowsToRegistry(tx, rx, m_console.registry(), executor, m_log);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("Update of %d boxes (%d silent): %lld ms\n", kAnswering + kSilent, kSilent,
                static_cast<long long>(ms));
    EXPECT_EQ(result.sent.size(), static_cast<size_t>(kAnswering + kSilent));
    std::set<std::string> failed;
    for (const IdentityCommand& command : result.failed) failed.insert(formatMac(command.mac));
    EXPECT_EQ(result.failed.size(), static_cast<size_t>(kSilent));
    EXPECT_EQ(failed, silent);
    // What the boxes acknowledged is in the registry.
    int moved = 0;
    for (const DeviceInfo& record : m_console.registry().snapshot(BoxKind::Rx)) {
        if (record.groupId >= 100) ++moved;
    }
    EXPECT_EQ(moved, kAnswering);
}

}  // namespace
}  // namespace orbel
