// The emulator's configuration and command handlers, without sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/commands.h"
#include "emulator/config.h"
#include "protocol/value_text.h"

namespace orbel::boxsim {
namespace {

std::string nameOf(const BoxState& box) { return decodeNameField(box.name); }

std::vector<BoxState> load(const std::string& text, ConfigResult* result) {
    std::vector<BoxState> boxes;
    Ipv4 next{{10, 77, 1, 254}};
    *result = loadBoxConfig(text, BoxFaults{}, next, &boxes);
    return boxes;
}

TEST(BoxConfig, ReadsBoxesFaultsAndGeneratedAddresses) {
    ConfigResult r;
    const auto boxes = load(
        "# comment\n"
        "tx name=\"Lobby TX\" ip=10.77.3.3 mac=02:4F:00:00:00:20 group=4660 device=300x\n",
        &r);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message, "line 2: device must be 0..255");

    const auto good = load(
        "tx name=\"Lobby TX\" ip=10.77.3.3 mac=02:4F:00:00:00:20 group=4660 device=7 delay=20 "
        "jitter=5\n"
        "\n"
        "rx silent drop=0.5   # quiet one\n"
        "rx wrong-code-first no-envelope\n",
        &r);
    ASSERT_TRUE(r) << r.message;
    // Five lines of text but three boxes: the blank line adds none, and one entry spans two string
    // literals without a newline between them.
    ASSERT_EQ(good.size(), 3u);
    EXPECT_EQ(nameOf(good[0]), "Lobby TX");
    EXPECT_EQ(formatIpv4(good[0].ip), "10.77.3.3");
    EXPECT_EQ(formatMac(good[0].mac), "024F00000020");
    EXPECT_EQ(good[0].groupId, 4660);
    EXPECT_EQ(good[0].kind, BoxKind::Tx);
    EXPECT_EQ(good[0].faults.delayMs, 20);
    EXPECT_EQ(good[0].faults.jitterMs, 5);
    // Addresses not given continue from the next free one, skipping .255 and .0.
    EXPECT_EQ(formatIpv4(good[1].ip), "10.77.1.254");
    EXPECT_EQ(formatIpv4(good[2].ip), "10.77.2.1");
    EXPECT_EQ(formatMac(good[2].mac), "024F0A4D0201");
    EXPECT_TRUE(good[1].faults.silent);
    EXPECT_DOUBLE_EQ(good[1].faults.dropRate, 0.5);
    EXPECT_TRUE(good[2].faults.wrongCodeFirst && good[2].faults.noEnvelope);
    EXPECT_EQ(nameOf(good[2]), "RX-2");
}

// Each text holds one mistake. The second has a valid line before it, to show that the number
// follows the line, and the 33-byte name is one over the limit.
TEST(BoxConfig, NamesTheLineOfEachMistake) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"box name=a\n", "line 1: a box line starts with tx or rx"},
        {"tx\ntx ip=10.77.300.1\n", "line 2: bad address '10.77.300.1'"},
        {"rx mac=0011\n", "line 1: bad MAC '0011' (12 hex digits)"},
        {"rx name=\"open\n", "line 1: unterminated quote"},
        {"rx colour=red\n", "line 1: unknown key 'colour'"},
        {"rx silent=1\n", "line 1: flag 'silent' takes no value"},
        {"rx group\n", "line 1: 'group' needs a value (group=...)"},
        {"rx drop=2\n", "line 1: drop must be 0..1"},
        {"rx name=" + std::string(33, 'n') + "\n", "line 1: name longer than 32 bytes"},
    };
    for (const auto& [text, message] : rows) {
        ConfigResult r;
        load(text, &r);
        EXPECT_FALSE(r) << text;
        EXPECT_EQ(r.message, message) << text;
    }
}

// gtest builds a new fixture for each test, so changes a command makes to m_box do not reach the
// next test.
class BoxCommands : public ::testing::Test {
protected:
    BoxCommands() {
        registerAllCommands(m_table);
        m_box.kind = BoxKind::Rx;
        setTextField(m_box.name, "Bar");
        m_box.ip = Ipv4{{10, 77, 1, 10}};
        m_box.groupId = 3;
        m_box.deviceId = 2;
    }
    // Handlers work on m_box itself, so a later run sees what an earlier one set. No value means
    // either that the code has no handler or that the handler chose not to answer.
    std::optional<BoxAnswer> run(int code, std::vector<uint8_t> payload, RequestForm form) {
        const BoxHandler* h = m_table.find(code);
        if (h == nullptr) return std::nullopt;
        return (*h)(m_box, BoxRequest{code, std::move(payload), form});
    }
    CommandTable m_table;
    BoxState m_box;
};

// The box is an Rx. A first byte of 0 turns the filter off, so {0, 1} is answered; with 1 the
// second byte picks the type, and {1, 1} leaves an Rx silent.
TEST_F(BoxCommands, DiscoveryHonoursTheTypeFilter) {
    struct Row {
        std::vector<uint8_t> filter;
        bool answers;
    };
    const std::vector<Row> rows = {{{0, 0}, true}, {{1, 0}, true}, {{1, 1}, false}, {{0, 1}, true}};
    for (const Row& row : rows) {
        std::vector<uint8_t> payload = row.filter;
        payload.resize(10, 0);
        const auto a = run(254, payload, RequestForm::Discovery);
        ASSERT_EQ(a.has_value(), row.answers) << int(row.filter[0]) << "," << int(row.filter[1]);
        if (!a) continue;
        EXPECT_EQ(a->code, 255);
        ASSERT_EQ(a->payload.size(), 51u);
        EXPECT_EQ(std::string(a->payload.begin(), a->payload.begin() + 3), "Bar");
        // The group id is sent low byte first here (3, then 0), unlike in commands 80 and 19
        // below, which put the high byte first.
        EXPECT_EQ(a->payload[39], 3);
        EXPECT_EQ(a->payload[40], 0);
        EXPECT_EQ(a->payload[50], 2);
    }
}

TEST_F(BoxCommands, ChangingDiscoveryAnswersDifferEachTime) {
    m_box.faults.changingDiscovery = true;
    const auto first = run(254, std::vector<uint8_t>(10, 0), RequestForm::Discovery);
    const auto second = run(254, std::vector<uint8_t>(10, 0), RequestForm::Discovery);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->payload, second->payload);
    // Compared separately because a difference elsewhere in the payload would already satisfy the
    // check above.
    EXPECT_NE(std::vector<uint8_t>(first->payload.begin() + 41, first->payload.begin() + 44),
              std::vector<uint8_t>(second->payload.begin() + 41, second->payload.begin() + 44))
        << "the aux bytes change too";
}

// Broadcast requests start with the box's MAC, direct ones do not. Values are set in one form and
// read back in the other to show that both reach the same state, so the order of the calls
// matters.
TEST_F(BoxCommands, IdentityCommandsInBothForms) {
    const std::vector<uint8_t> mac = {2, 0x4F, 10, 77, 1, 10};
    auto withMac = [&mac](std::vector<uint8_t> values) {
        std::vector<uint8_t> p = mac;
        p.insert(p.end(), values.begin(), values.end());
        return p;
    };
    EXPECT_EQ(run(80, withMac({0x12, 0x34}), RequestForm::Broadcast)->code, 81);
    EXPECT_EQ(m_box.groupId, 0x1234);
    // The group reply puts a 0 before the two value bytes, while the name reply below is the bare
    // 32 bytes.
    EXPECT_EQ(run(19, {0}, RequestForm::Direct)->payload, (std::vector<uint8_t>{0, 0x12, 0x34}));
    EXPECT_EQ(run(51, {44}, RequestForm::Direct)->code, 52);
    EXPECT_EQ(run(90, withMac({}), RequestForm::Broadcast)->payload, (std::vector<uint8_t>{0, 44}));
    std::vector<uint8_t> name(32, 'x');
    EXPECT_EQ(run(84, withMac(name), RequestForm::Broadcast)->code, 85);
    EXPECT_EQ(run(31, {0}, RequestForm::Direct)->payload, name);
    EXPECT_FALSE(run(999, {0}, RequestForm::Direct).has_value())
        << "an unknown code gets no answer";
}

}  // namespace
}  // namespace orbel::boxsim
