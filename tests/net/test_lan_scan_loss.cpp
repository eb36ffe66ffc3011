// A scan on a LAN that loses requests and answers. The emulator loses a share of every box's
// discovery requests and of its answers, drawn from a fixed seed, so every run loses the same
// ones: a box whose every request of a pass is lost shows whether a pass asks often enough.
#include <gtest/gtest.h>

#include "log/logger.h"
#include "net/console.h"
#include "support/lan_support.h"

namespace orbel {
namespace {

// The LAN's boxes: --tx 25 --rx 25 (tests/net/CMakeLists.txt).
constexpr size_t kTxBoxes = 25;
constexpr size_t kRxBoxes = 25;

TEST(LossyLan, AThreeSecondScanFindsEveryBox) {
    ASSERT_FALSE(lan::env("ORBEL_LAN_LOG").empty()) << "run through scripts/lan";
    Logger log(false);
    Console console(log);
    ASSERT_TRUE(console.start());
    console.resetScanState();
    console.scan(kScanAll, 3000);
    EXPECT_EQ(console.registry().count(BoxKind::Tx), kTxBoxes);
    EXPECT_EQ(console.registry().count(BoxKind::Rx), kRxBoxes);
    console.stop();
}

}  // namespace
}  // namespace orbel
