// Identify: each receiver's information is shown and its own mode set back, after the wait and
// after a stop; a box whose mode cannot be read is not touched; a mode not taken back is
// reported; a transmitter is identified on the receivers of its group.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "device/device_client.h"
#include "device/identify.h"
#include "log/logger.h"
#include "support/fake_boxes.h"

namespace orbel {
namespace {

using std::chrono::milliseconds;

// Receivers that keep an on-screen display mode and answer its reading and setting in the
// direct form; every mode they were sent is among their requests. Exchanges come from several
// threads at once.
class OsdBoxes : public FakeBoxes {
public:
    // A receiver's display mode and which of its requests it answers.
    struct Receiver {
        int mode = 0;
        bool answersReading = true;
        bool acknowledgesOn = true;
        bool acknowledgesOthers = true;
        bool readingHasValue = true;  // false: the reading is answered with an empty payload
    };

    // Adds the receiver at 10.77.1.<lastByte>.
    void add(uint8_t lastByte, Receiver receiver) {
        locked([&] { m_receivers[lastByte] = receiver; });
        box(addressOf(lastByte)).otherwise([this, lastByte](const Request& request) {
            return answer(m_receivers.at(lastByte), request);
        });
    }
    // The receiver as it is now.
    Receiver state(uint8_t lastByte) const {
        return locked([&] { return m_receivers.at(lastByte); });
    }
    // Every mode sent to the box, acknowledged or not.
    std::vector<int> sets(uint8_t lastByte) const {
        std::vector<int> modes;
        for (const Request& r : requests(addressOf(lastByte))) {
            if (r.code != kReadingCode) modes.push_back(modeOf(r));
        }
        return modes;
    }
    // Calls shown whenever a box is told to show its information.
    void onShow(std::function<void()> shown) {
        observe([shown](const Request& r) {
            if (r.code != kReadingCode && modeOf(r) == kOsdModeOn) shown();
        });
    }

private:
    static constexpr int kReadingCode = 267;

    static Ipv4 addressOf(uint8_t lastByte) { return Ipv4{{10, 77, 1, lastByte}}; }
    static int modeOf(const Request& setting) {
        return setting.payload.empty() ? -1 : setting.payload[0];
    }
    static Answer answer(Receiver& receiver, const Request& request) {
        if (request.code == kReadingCode) {
            if (!receiver.answersReading) return silent();
            if (!receiver.readingHasValue) return noPayload();
            return reply({static_cast<uint8_t>(receiver.mode), 0});
        }
        const int mode = modeOf(request);
        if (!(mode == kOsdModeOn ? receiver.acknowledgesOn : receiver.acknowledgesOthers)) {
            return silent();
        }
        receiver.mode = mode;
        return reply({0});
    }

    std::map<uint8_t, Receiver> m_receivers;
};

IdentifyTarget receiver(uint8_t lastByte) {
    return {Ipv4{{10, 77, 1, lastByte}}, Mac{{2, 0x4F, 10, 77, 1, lastByte}},
            "RX-" + std::to_string(lastByte)};
}

struct IdentifyCase {
    const char* name;
    OsdBoxes::Receiver box;
    bool stopOnShow;
    IdentifyStatus status;
    std::vector<int> sets;
    int finalMode;
    long long shownMs;  // how long the information stayed on
    std::string description;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

class IdentifyOne : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyOne, ShowsThenSetsTheModeBack) {
    const IdentifyCase& c = GetParam();
    OsdBoxes boxes;
    boxes.add(10, c.box);
    std::atomic<bool> stop{false};
    if (c.stopOnShow) boxes.onShow([&stop] { stop = true; });
    std::atomic<long long> slept{0};
    IdentifyOptions options;
    options.show = milliseconds(3000);
    options.stop = &stop;
    options.sleep = [&slept](milliseconds pause) { slept += pause.count(); };
    Logger log(false);
    DeviceClient client(boxes, log);

    const std::vector<IdentifyReport> reports = identifyReceivers(client, {receiver(10)}, options);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, c.status);
    if (c.status != IdentifyStatus::NotAnswered) {
        EXPECT_EQ(reports[0].mode, c.box.mode);
    }
    EXPECT_EQ(reports[0].leftShowing(), c.status == IdentifyStatus::RestoreFailed);
    EXPECT_EQ(boxes.sets(10), c.sets);
    EXPECT_EQ(boxes.state(10).mode, c.finalMode);
    EXPECT_EQ(slept.load(), c.shownMs);
    EXPECT_EQ(identifyFailed(reports), c.status != IdentifyStatus::Restored);
    EXPECT_EQ(reports[0].description(), c.description);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, IdentifyOne,
    testing::Values(
        IdentifyCase{"RestoredAfterTheWait",
                     {2, true, true, true},
                     false,
                     IdentifyStatus::Restored,
                     {1, 2},
                     2,
                     3000,
                     "shown, then set back to Info Display Off Mode"},
        IdentifyCase{"RestoredWhenStoppedEarly",
                     {0, true, true, true},
                     true,
                     IdentifyStatus::Restored,
                     {1, 0},
                     0,
                     0,
                     "shown, then set back to Info Display Auto Mode"},
        IdentifyCase{"UnreadableBoxIsNotTouched",
                     {2, false},
                     false,
                     IdentifyStatus::NotAnswered,
                     {},
                     2,
                     0,
                     "did not answer (no reply from the box); left as it was"},
        IdentifyCase{"ModeReadWithoutValueIsNotTouched",
                     {2, true, true, true, false},
                     false,
                     IdentifyStatus::NotAnswered,
                     {},
                     2,
                     0,
                     "did not tell its mode (the box answered without a value); left as it was"},
        // Tried twice: a lost acknowledgement alone does not leave the screen showing.
        IdentifyCase{"RestoreFailureIsReported",
                     {2, true, true, false},
                     false,
                     IdentifyStatus::RestoreFailed,
                     {1, 2, 2},
                     1,
                     3000,
                     "NOT SET BACK to Info Display Off Mode (no reply from the box): its screen "
                     "may go on showing its information"},
        IdentifyCase{"ModeSetBackWhenShowingWasNotAcknowledged",
                     {2, true, false, true},
                     false,
                     IdentifyStatus::NotShown,
                     {1, 2},
                     2,
                     0,
                     "did not show its information (no reply from the box); set back to Info "
                     "Display Off Mode"}),
    [](const testing::TestParamInfo<IdentifyCase>& param) { return param.param.name; });

TEST(Identify, ReceiversAreServedSideBySideAndReportedInOrder) {
    OsdBoxes boxes;
    const std::vector<uint8_t> bytes = {10, 11, 12, 13, 14};
    for (uint8_t b : bytes) boxes.add(b, {b == 12 ? 2 : 0, b != 13, true, true});
    // Each pause waits (boundedly) until every receiver that answers shows its information,
    // and notes how many did: served one after another, the first would see itself alone.
    std::atomic<int> showing{0};
    std::atomic<int> fewestTogether{99};
    boxes.onShow([&showing] { ++showing; });
    IdentifyOptions options;
    options.show = milliseconds(200);
    options.sleep = [&](milliseconds) {
        for (int k = 0; showing < 4 && k < 1000; ++k) std::this_thread::sleep_for(milliseconds(5));
        int fewest = fewestTogether;
        while (showing < fewest && !fewestTogether.compare_exchange_weak(fewest, showing)) {
        }
    };
    Logger log(false);
    DeviceClient client(boxes, log);
    std::vector<IdentifyTarget> targets;
    for (uint8_t b : bytes) targets.push_back(receiver(b));

    const std::vector<IdentifyReport> reports = identifyReceivers(client, targets, options);
    ASSERT_EQ(reports.size(), bytes.size());
    for (size_t k = 0; k < bytes.size(); ++k) {
        EXPECT_EQ(reports[k].box.name, targets[k].name);
        EXPECT_EQ(reports[k].status,
                  bytes[k] == 13 ? IdentifyStatus::NotAnswered : IdentifyStatus::Restored);
        EXPECT_EQ(boxes.state(bytes[k]).mode, bytes[k] == 12 ? 2 : 0);
    }
    EXPECT_EQ(fewestTogether.load(), 4);
    EXPECT_FALSE(identifyFailed(reports));
}

DeviceInfo record(BoxKind kind, uint8_t lastByte, uint16_t group) {
    DeviceInfo info{};
    std::snprintf(reinterpret_cast<char*>(info.name), sizeof(info.name), "%s-%u",
                  kind == BoxKind::Tx ? "TX" : "RX", lastByte);
    info.ipAddress[0] = 10;
    info.ipAddress[3] = lastByte;
    info.groupId = group;
    info.deviceType = kind == BoxKind::Tx ? 1 : 0;
    info.macAddress[5] = lastByte;
    return info;
}

TEST(Identify, ATransmitterIsIdentifiedOnTheReceiversOfItsGroup) {
    const std::vector<DeviceInfo> rx = {record(BoxKind::Rx, 20, 3), record(BoxKind::Rx, 21, 4),
                                        record(BoxKind::Rx, 22, 3)};
    struct Row {
        DeviceInfo box;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {record(BoxKind::Tx, 1, 3), {"RX-20", "RX-22"}},
        {record(BoxKind::Tx, 2, 9), {}},
        {record(BoxKind::Rx, 21, 4), {"RX-21"}},
        // A receiver is itself, whatever group it is on.
        {record(BoxKind::Rx, 30, 9), {"RX-30"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> names;
        for (const IdentifyTarget& t : identifyTargetsFor(row.box, rx)) names.push_back(t.name);
        EXPECT_EQ(names, row.names) << reinterpret_cast<const char*>(row.box.name);
    }
}

}  // namespace
}  // namespace orbel
