// A change the box did not acknowledge is read back once before it is reported: the box may
// have taken it and only its acknowledgement was lost.
#include <gtest/gtest.h>

#include "command_fixtures.h"
#include "device/change_check.h"

namespace orbel {
namespace {

constexpr int kSetGroup = 5;  // direct form
constexpr int kReadGroup = 19;

// One case scripts the two answers separately, so an acknowledgement and its read-back can fail
// independently of each other.
struct ChangeCase {
    const char* name;
    FakeBoxes::Answer set;   // what the group id setter gets
    FakeBoxes::Answer read;  // what its read-back gets
    ChangeFate fate;
    std::string text;
    std::vector<int> codes;  // what the box received, once each (resends aside)
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeCheck : public testing::TestWithParam<ChangeCase> {};

// The change always asks for group 5, so a read-back of 5 confirms it and one of 3 refutes it.
TEST_P(ChangeCheck, ReadsBackOnlyWhatWasNotAcknowledged) {
    const ChangeCase& c = GetParam();
    ClientOnBox on;
    // Chooses by code and not by order, so a setter that is sent again gets the same answer each
    // time and cannot use up the answer meant for the read.
    on.box.otherwise([&c](const FakeBoxes::Request& request) {
        return request.code == kSetGroup ? c.set : c.read;
    });
    const CheckedChange change = setGroupIdChecked(on.client, kBox, 5);
    EXPECT_EQ(change.fate, c.fate);
    EXPECT_EQ(change.text(), c.text);
    // A change confirmed by reading it back counts as applied, exactly like an acknowledged one;
    // the other fates do not.
    EXPECT_EQ(change.applied(), c.fate == ChangeFate::Applied || c.fate == ChangeFate::ReadBack);
    std::vector<int> codes;
    for (const FakeBoxes::Request& request : on.box.requests()) {
        // Folds only neighbouring repeats. Codes 5, 5, 19 become 5, 19, while a setter sent again
        // after the read would give 5, 19, 5 and fail.
        if (codes.empty() || codes.back() != request.code) codes.push_back(request.code);
    }
    EXPECT_EQ(codes, c.codes);
}

// The acknowledgement is a single zero byte; the group reading puts two more bytes behind it, 0
// and 5 for group 5.
const FakeBoxes::Answer kAck = FakeBoxes::reply({0});
const FakeBoxes::Answer kSilent = FakeBoxes::silent();

// In the acknowledged case the read is scripted as silent and must not be asked for: its codes
// hold the setter alone. The last case shows that a bad header is no acknowledgement and that a
// read answered without a value settles nothing, so the fate is unknown, as with silence.
INSTANTIATE_TEST_SUITE_P(
    Fates, ChangeCheck,
    testing::Values(
        ChangeCase{"acknowledged", kAck, kSilent, ChangeFate::Applied, "applied", {kSetGroup}},
        ChangeCase{"ack_lost_box_reads_it",
                   kSilent,
                   FakeBoxes::reply({0, 0, 5}),
                   ChangeFate::ReadBack,
                   "applied (acknowledgement lost; read back)",
                   {kSetGroup, kReadGroup}},
        ChangeCase{"box_reads_another_value",
                   kSilent,
                   FakeBoxes::reply({0, 0, 3}),
                   ChangeFate::NotApplied,
                   "not applied (the box reads 3)",
                   {kSetGroup, kReadGroup}},
        ChangeCase{"no_answer_to_either",
                   kSilent,
                   kSilent,
                   ChangeFate::Unknown,
                   "unknown (no answer to the read either)",
                   {kSetGroup, kReadGroup}},
        ChangeCase{"unusable_answer_then_read_without_value",
                   FakeBoxes::failure(ExchangeStatus::BadHeader),
                   FakeBoxes::noPayload(),
                   ChangeFate::Unknown,
                   "unknown (no answer to the read either)",
                   {kSetGroup, kReadGroup}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ChangeCheckName, ShowsTheNameTheBoxReads) {
    ClientOnBox on;
    on.box.otherwise([](const FakeBoxes::Request& request) {
        // Only the setter, code 84, goes unanswered; the read gets "Bar" padded with zeros to 32
        // bytes, and the padding must not appear in the text.
        return request.code == 84 ? FakeBoxes::silent() : FakeBoxes::reply(field("Bar", 32));
    });
    // The encoded name is dereferenced unchecked, so the text used here must be one that encodes.
    const CheckedChange change = setNameChecked(on.client, kMac, *encodeNameField("Lobby"));
    EXPECT_EQ(change.text(), "not applied (the box reads \"Bar\")");
}

// Without any fate the text is empty. NotApplied is never added here, so it must be missing from
// the text rather than appear as a zero.
TEST(ChangeCheckCounts, CountEachFateLeavingOutZeros) {
    FateCounts counts;
    EXPECT_EQ(counts.text(), "");
    for (ChangeFate fate : {ChangeFate::Applied, ChangeFate::Applied, ChangeFate::ReadBack,
                            ChangeFate::Unknown, ChangeFate::Unacknowledged}) {
        counts.add(fate);
    }
    EXPECT_EQ(counts.text(),
              "2 applied, 1 applied (acknowledgement lost; read back), 1 unknown (no answer to "
              "the read either), 1 not acknowledged");
}

}  // namespace
}  // namespace orbel
