/*
 * Exercises a store that keeps named modes, each with Tx and Rx device rows, in one XML file, and
 * compares the outcome down to the bytes on disk. A shared fixture gives a test its own scratch
 * folder and path, and small builders produce the XML text and the matching rows, so inputs and
 * expected files come from the same pieces. Table-driven suites put a file in place, run one
 * operation, then check the result code, the lists and what lies in the folder. Other tests cover
 * writes that fail, child processes changing the file together, a held lock, non-regular files,
 * links and texts that XML cannot hold. The last suite needs no files: it sets environment
 * variables and checks the default path.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag_capture.h"
#include "log/logger.h"
#include "modes/file_access.h"
#include "modes/file_lock.h"
#include "modes/mode_store.h"
#include "modes/row_list.h"
#include "protocol/value_text.h"

namespace fs = std::filesystem;

namespace orbel {
namespace {

using Rows = std::vector<DeviceRow>;
using Names = std::vector<std::string>;

// Serves both as input for reading and as the exact bytes expected from a first save, so attribute
// order, the spelling chanel and the absence of whitespace between elements all matter here.
const std::string kLobbyFile =
    R"(<ROOT ID="12345"><MODE NAME="Lobby"><TX><NODE id="1" name="Camera A" chanel="3" )"
    R"(mac="00A1B2C3D4E5"/></TX><RX><NODE id="2" name="Screen 1" chanel="3" mac="00A1B2C3D4F0"/>)"
    R"(<NODE id="5" name="Screen 2" chanel="3" mac="00A1B2C3D4F1"/></RX></MODE></ROOT>)";
// Cells stand in the order id, name, chanel, mac, the same order in which a saved NODE carries its
// attributes.
const Rows kLobbyTx = {{"1", "Camera A", "3", "00A1B2C3D4E5"}};
const Rows kLobbyRx = {{"2", "Screen 1", "3", "00A1B2C3D4F0"},
                       {"5", "Screen 2", "3", "00A1B2C3D4F1"}};

// Builds one MODE element in the form the store writes. The texts go in unescaped, so a caller
// passes XML that is already escaped, such as a&amp;b for the name a&b.
std::string mode(const std::string& name, const std::string& tx = "", const std::string& rx = "") {
    // An empty group must become a self-closing tag, because saved files are compared byte for
    // byte: mode("e") gives <MODE NAME="e"><TX/><RX/></MODE>.
    auto group = [](const char* tag, const std::string& nodes) {
        return nodes.empty() ? "<" + std::string(tag) + "/>"
                             : "<" + std::string(tag) + ">" + nodes + "</" + tag + ">";
    };
    return R"(<MODE NAME=")" + name + R"(">)" + group("TX", tx) + group("RX", rx) + "</MODE>";
}

// With no modes this gives an opening and a closing ROOT tag, whereas the store writes a
// self-closing ROOT once the last mode is removed; a test expecting that result has to spell it
// out.
std::string file(const std::string& modes) { return R"(<ROOT ID="12345">)" + modes + "</ROOT>"; }

// kNodeA and kRowsA are the same device as XML and as a row, and likewise kNodeB and kRowsB.
// Change both halves of a pair together, since tests read one and expect the other.
const std::string kNodeA = R"(<NODE id="1" name="a" chanel="1" mac="000000000001"/>)";
const std::string kNodeB = R"(<NODE id="2" name="b" chanel="2" mac="000000000002"/>)";
const Rows kRowsA = {{"1", "a", "1", "000000000001"}};
const Rows kRowsB = {{"2", "b", "2", "000000000002"}};

// Ends inside an open TX group, so it is not well formed although it visibly names a mode; tests
// use it to show that nothing is salvaged from such a file.
const std::string kBroken = R"(<ROOT ID="12345"><MODE NAME="Lobby"><TX>)";

// A scratch folder per test; the mode file lies one folder below it, not yet created.
class ModeStoreTest : public ::testing::Test {
protected:
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal. A fatal failure here makes googletest skip the test body.
    void SetUp() override {
        char pattern[] = "/tmp/orbel-modes-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_path = (m_root / "zelvan-orbel" / "XMLTEST.XML").string();
    }
    // A test may have taken write permission from the folder, and without it the files inside
    // could not be deleted, so permissions come back before remove_all. The error_code overloads
    // keep a folder that was never created from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }

    // Derived from m_path, so it names the folder whether or not it exists yet.
    fs::path folder() const { return fs::path(m_path).parent_path(); }

    // Creates the folder on first use and replaces earlier contents. The stream is a temporary
    // that closes at the end of its statement, so the bytes have reached the file before the
    // caller goes on.
    void writeModeFile(const std::string& bytes) const {
        fs::create_directories(folder());
        std::ofstream(m_path, std::ios::binary) << bytes;
    }

    // Keeps a file that cannot be opened (nullopt) apart from an empty one (an empty string),
    // which the save tables rely on to tell "no file" from "empty file".
    static std::optional<std::string> bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::optional<std::string> modeFile() const { return bytesOf(m_path); }

    // Files in the mode file's folder besides the mode file and the lock file changes take.
    Names otherFiles() const {
        // If the folder does not exist, the iterator reports through ec and equals the end
        // iterator, so the result is an empty list and not an exception.
        Names found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder(), ec)) {
            if (entry.path() != m_path && entry.path() != modeFileLockPath(m_path)) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    }

    // Drops the result code. A listing that fails adds no names, so an empty answer alone does not
    // prove that the file was readable.
    Names names() const {
        Names out;
        modeStore().modeNames(out);
        return out;
    }

    // A store on this test's mode file, logging to its logger.
    ModeStore modeStore() const { return ModeStore(m_path, m_log); }

    fs::path m_root;
    std::string m_path;
    // Mutable because the const helpers above hand the logger to a store as a non-const object.
    mutable Logger m_log{false};
};

// Listing: what the file holds -> the names reported.
struct ListCase {
    // Also becomes the test's name suffix, so it must be unique within the table and use only
    // letters, digits and underscores.
    const char* label;
    // nullopt means no file is created, while an empty string creates a file of zero bytes; the
    // two give different codes.
    std::optional<std::string> file;
    ModeStoreCode code;
    // Only the names the listing should add, without the one the test puts in the list beforehand.
    Names names;
};

// googletest finds this overload by argument type and prints the label on a failure, instead of a
// raw dump of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

class ModeListTest : public ModeStoreTest, public ::testing::WithParamInterface<ListCase> {};

// The list starts with one entry to show that listing appends. For an unreadable file the expected
// list is just that entry, so a failure must not clear the list or leave partial names.
TEST_P(ModeListTest, ReportsNamesInFileOrder) {
    const ListCase& c = GetParam();
    if (c.file) writeModeFile(*c.file);
    Names out = {"kept"};
    const ModeStoreResult result = modeStore().modeNames(out);
    EXPECT_EQ(result.code, c.code) << result.message;
    Names expected = {"kept"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(out, expected);
    // Ties the two together in both directions: success carries no message, and a failure always
    // has one.
    EXPECT_EQ(result.ok(), result.message.empty());
}

// A missing file counts as having no modes, but an empty one is unreadable. Every attribute of a
// MODE element counts as a name, so NAME="a" NOTE="b" lists both a and b. Duplicates and names
// differing only in case are listed as they stand, in file order.
INSTANTIATE_TEST_SUITE_P(
    Files, ModeListTest,
    ::testing::Values(
        ListCase{"missing", std::nullopt, ModeStoreCode::Ok, {}},
        ListCase{"not_well_formed", kBroken, ModeStoreCode::Unreadable, {}},
        ListCase{"empty_file", "", ModeStoreCode::Unreadable, {}},
        ListCase{"no_modes", file(""), ModeStoreCode::Ok, {}},
        ListCase{"file_order_not_sorted",
                 file(mode("Lobby") + mode("Bar") + mode("Atrium")),
                 ModeStoreCode::Ok,
                 {"Lobby", "Bar", "Atrium"}},
        ListCase{"duplicates_twice", file(mode("a") + mode("a")), ModeStoreCode::Ok, {"a", "a"}},
        ListCase{
            "case_differs", file(mode("Hall") + mode("hall")), ModeStoreCode::Ok, {"Hall", "hall"}},
        ListCase{"extra_attribute_by_hand",
                 file(R"(<MODE NAME="a" NOTE="b"><TX/><RX/></MODE>)" + mode("c")),
                 ModeStoreCode::Ok,
                 {"a", "b", "c"}},
        ListCase{"comments_and_text_ignored",
                 "<?xml version=\"1.0\"?>\n<ROOT ID=\"12345\">\n  <!-- x -->\n  " + mode("a") +
                     "\n</ROOT>\n",
                 ModeStoreCode::Ok,
                 {"a"}},
        ListCase{
            "unicode", file(mode("Salle été ☀ 大厅 😀")), ModeStoreCode::Ok, {"Salle été ☀ 大厅 😀"}},
        ListCase{"escaped_values",
                 file(mode("a&amp;b &quot;&lt;c&gt;")),
                 ModeStoreCode::Ok,
                 {"a&b \"<c>"}}),
    [](const auto& param) { return std::string(param.param.label); });

// Reading: the file, the name asked for, rows already in the lists -> the lists afterwards.
struct ReadCase {
    const char* label;
    std::optional<std::string> file;
    // Matched exactly, including case: asking for lobby does not find Lobby.
    std::string name;
    ModeStoreCode code;
    // The rows the mode contributes to each list. They are empty when the read fails, because a
    // failed read must leave the lists as they were.
    Rows tx;
    Rows rx;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ModeReadTest : public ModeStoreTest, public ::testing::WithParamInterface<ReadCase> {};

// Both lists already hold a row, which shows two things at once: a successful read puts the mode's
// rows in front of it, and a failed read changes neither list.
TEST_P(ModeReadTest, FillsListsFromTheFirstMatchingMode) {
    const ReadCase& c = GetParam();
    if (c.file) writeModeFile(*c.file);
    const DeviceRow before = {"9", "already", "9", "FFFFFFFFFFFF"};
    VectorRowList tx({before});
    VectorRowList rx({before});
    const ModeStoreResult result = modeStore().readMode(c.name, tx, rx);
    EXPECT_EQ(result.code, c.code) << result.message;
    // For the lobby case the Rx list should end as Screen 1, Screen 2, already; for a name that is
    // not stored it stays at the one earlier row.
    Rows expectedTx = c.tx;
    Rows expectedRx = c.rx;
    expectedTx.push_back(before);  // rows already there end up after the mode's rows
    expectedRx.push_back(before);
    EXPECT_EQ(tx.rows(), expectedTx);
    EXPECT_EQ(rx.rows(), expectedRx);
}

// These cases fix how unusual files are read. The first of two modes with the same name wins, yet
// the later of two TX groups in one mode wins. A mode can be found through any attribute value, a
// missing group gives no rows, and a missing NODE attribute gives an empty cell. Values are not
// checked or trimmed, so id 300 and chanel 12abc come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, ModeReadTest,
    ::testing::Values(
        ReadCase{"missing_file", std::nullopt, "Lobby", ModeStoreCode::NotFound, {}, {}},
        ReadCase{"not_well_formed", kBroken, "Lobby", ModeStoreCode::Unreadable, {}, {}},
        ReadCase{"lobby", kLobbyFile, "Lobby", ModeStoreCode::Ok, kLobbyTx, kLobbyRx},
        ReadCase{"not_stored", kLobbyFile, "Bar", ModeStoreCode::NotFound, {}, {}},
        ReadCase{"case_differs", kLobbyFile, "lobby", ModeStoreCode::NotFound, {}, {}},
        ReadCase{"empty_groups", file(mode("e")), "e", ModeStoreCode::Ok, {}, {}},
        ReadCase{"duplicates_first_wins",
                 file(mode("d", kNodeA) + mode("d", kNodeB)),
                 "d",
                 ModeStoreCode::Ok,
                 kRowsA,
                 {}},
        ReadCase{"extra_attribute_finds_it",
                 file(R"(<MODE NAME="a" NOTE="b"><TX/><RX>)" + kNodeB + "</RX></MODE>"),
                 "b",
                 ModeStoreCode::Ok,
                 {},
                 kRowsB},
        ReadCase{"rows_in_file_order",
                 file(mode("o", kNodeB + kNodeA, kNodeA + kNodeB)),
                 "o",
                 ModeStoreCode::Ok,
                 {kRowsB[0], kRowsA[0]},
                 {kRowsA[0], kRowsB[0]}},
        ReadCase{
            "later_of_two_tx_groups",
            file(R"(<MODE NAME="t"><TX>)" + kNodeA + "</TX><TX>" + kNodeB + "</TX><RX/></MODE>"),
            "t",
            ModeStoreCode::Ok,
            kRowsB,
            {}},
        ReadCase{"rx_group_missing",
                 file(R"(<MODE NAME="m"><TX>)" + kNodeA + "</TX></MODE>"),
                 "m",
                 ModeStoreCode::Ok,
                 kRowsA,
                 {}},
        ReadCase{"attributes_by_name_not_position",
                 file(R"(<MODE NAME="p"><TX><NODE mac="0A" x="?" chanel="7" name="n" id="4"/>)"
                      R"(<NODE name="only a name"/></TX><RX/></MODE>)"),
                 "p",
                 ModeStoreCode::Ok,
                 {{"4", "n", "7", "0A"}, {"", "only a name", "", ""}},
                 {}},
        ReadCase{"values_as_they_stand",
                 file(mode("v", R"(<NODE id="300" name=" x " chanel="12abc" mac="aa"/>)")),
                 "v",
                 ModeStoreCode::Ok,
                 {{"300", " x ", "12abc", "aa"}},
                 {}}),
    [](const auto& param) { return std::string(param.param.label); });

// Saving: the file before, one change -> the exact file after.
enum class Change { Add, Replace, Remove };

struct SaveCase {
    const char* label;
    // The contents before the change; nullopt starts without a file and also without its folder.
    std::optional<std::string> file;
    Change change;
    std::string name;
    // Used by add and replace only; a removal ignores both row lists.
    Rows tx;
    Rows rx;
    ModeStoreCode code;
    std::optional<std::string> after;  // nullopt: no file
    bool keepsOld;                     // the file before is kept beside under a dated name
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.label; }

class ModeSaveTest : public ModeStoreTest, public ::testing::WithParamInterface<SaveCase> {};

// Runs one change through the store, then checks the mode file and its neighbours in the folder,
// so both a wrong byte and a stray file fail the test.
TEST_P(ModeSaveTest, WritesExactlyTheExpectedFile) {
    const SaveCase& c = GetParam();
    if (c.file) writeModeFile(*c.file);
    ModeStore store = modeStore();
    const VectorRowList tx(c.tx);
    const VectorRowList rx(c.rx);
    const ModeStoreResult result = c.change == Change::Add       ? store.addMode(c.name, tx, rx)
                                   : c.change == Change::Replace ? store.replaceMode(c.name, tx, rx)
                                                                 : store.removeMode(c.name);
    EXPECT_EQ(result.code, c.code) << result.message;
    // Compares optionals, so an expected nullopt passes only if there is no file that can be
    // opened; this is how a failed removal proves that it created none.
    EXPECT_EQ(modeFile(), c.after);
    // When a broken file is replaced, the result must give the full path of the kept copy, its
    // message must mention that path, and the copy must hold the old bytes and be the only extra
    // file.
    if (c.keepsOld) {
        ASSERT_FALSE(result.keptAs.empty());
        EXPECT_EQ(fs::path(result.keptAs).parent_path(), folder());
        EXPECT_EQ(bytesOf(result.keptAs), c.file);
        EXPECT_NE(result.message.find(result.keptAs), std::string::npos) << result.message;
        EXPECT_EQ(otherFiles(), Names{fs::path(result.keptAs).filename().string()});
    } else {
        EXPECT_TRUE(result.keptAs.empty());
        EXPECT_TRUE(otherFiles().empty());  // no temporary file left behind
    }
}

// Holds a declaration, a comment and an unknown ROOT attribute, none of which the store writes
// itself; a later save has to carry them through.
const std::string kExtras =
    "<?xml version=\"1.0\"?><!-- by hand --><ROOT ID=\"12345\" X=\"y\">" + mode("a") + "</ROOT>";

// Replace removes the first match and appends the new mode at the end, so modes r, s become s, r,
// and a name that is not stored is simply appended. Add never looks for an existing name. Over a
// file that is not well formed, add and replace start a new one and keep the old, while remove
// writes nothing. In values, quote, less-than, ampersand and tab are escaped, but greater-than and
// apostrophe are not.
INSTANTIATE_TEST_SUITE_P(
    Changes, ModeSaveTest,
    ::testing::Values(
        SaveCase{"first_add_creates_folder_and_file", std::nullopt, Change::Add, "Lobby", kLobbyTx,
                 kLobbyRx, ModeStoreCode::Ok, kLobbyFile, false},
        SaveCase{"add_appends_at_end", file(mode("x")), Change::Add, "y", kRowsA, kRowsB,
                 ModeStoreCode::Ok, file(mode("x") + mode("y", kNodeA, kNodeB)), false},
        SaveCase{"add_stored_name_gives_two",
                 file(mode("x")),
                 Change::Add,
                 "x",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("x") + mode("x")),
                 false},
        SaveCase{"add_empty_lists",
                 std::nullopt,
                 Change::Add,
                 "e",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("e")),
                 false},
        SaveCase{"add_over_not_well_formed_keeps_it",
                 kBroken,
                 Change::Add,
                 "n",
                 kRowsA,
                 {},
                 ModeStoreCode::Ok,
                 file(mode("n", kNodeA)),
                 true},
        SaveCase{"add_over_empty_file_keeps_it",
                 "",
                 Change::Add,
                 "n",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("n")),
                 true},
        SaveCase{"add_keeps_hand_written_parts",
                 kExtras,
                 Change::Add,
                 "b",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 "<?xml version=\"1.0\"?><!-- by hand --><ROOT ID=\"12345\" X=\"y\">" + mode("a") +
                     mode("b") + "</ROOT>",
                 false},
        SaveCase{
            "add_escapes_values",
            std::nullopt,
            Change::Add,
            "q\"<&>'",
            {{"1", "a\"b<c>&d'e\tf", "2", "3"}},
            {},
            ModeStoreCode::Ok,
            file(R"(<MODE NAME="q&quot;&lt;&amp;>'"><TX><NODE id="1" )"
                 R"(name="a&quot;b&lt;c>&amp;d'e&#09;f" chanel="2" mac="3"/></TX><RX/></MODE>)"),
            false},
        SaveCase{"remove_first_of_two",
                 file(mode("d", kNodeA) + mode("d", kNodeB)),
                 Change::Remove,
                 "d",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("d", kNodeB)),
                 false},
        SaveCase{"remove_by_hand_written_attribute",
                 file(R"(<MODE NAME="a" NOTE="b"><TX/><RX/></MODE>)" + mode("c")),
                 Change::Remove,
                 "b",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("c")),
                 false},
        SaveCase{"remove_not_stored_leaves_file",
                 file(mode("x")),
                 Change::Remove,
                 "y",
                 {},
                 {},
                 ModeStoreCode::NotFound,
                 file(mode("x")),
                 false},
        SaveCase{"remove_without_file_creates_none",
                 std::nullopt,
                 Change::Remove,
                 "x",
                 {},
                 {},
                 ModeStoreCode::NotFound,
                 std::nullopt,
                 false},
        SaveCase{"remove_from_not_well_formed_writes_nothing",
                 kBroken,
                 Change::Remove,
                 "Lobby",
                 {},
                 {},
                 ModeStoreCode::Unreadable,
                 kBroken,
                 false},
        SaveCase{"replace_moves_mode_to_the_end",
                 file(mode("r", kNodeA) + mode("s")),
                 Change::Replace,
                 "r",
                 kRowsB,
                 {},
                 ModeStoreCode::Ok,
                 file(mode("s") + mode("r", kNodeB)),
                 false},
        SaveCase{"replace_only_the_first_duplicate",
                 file(mode("r") + mode("r", kNodeA)),
                 Change::Replace,
                 "r",
                 {},
                 kRowsB,
                 ModeStoreCode::Ok,
                 file(mode("r", kNodeA) + mode("r", "", kNodeB)),
                 false},
        SaveCase{"replace_not_stored_appends",
                 file(mode("s")),
                 Change::Replace,
                 "r",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("s") + mode("r")),
                 false},
        SaveCase{"replace_over_not_well_formed_keeps_it",
                 kBroken,
                 Change::Replace,
                 "Lobby",
                 {},
                 {},
                 ModeStoreCode::Ok,
                 file(mode("Lobby")),
                 true}),
    [](const auto& param) { return std::string(param.param.label); });

// A list that can only append: reading into it relies on RowList's own insertion.
class AppendOnlyList : public RowList {
public:
    // Does not override any insertion, so the base class must place rows at the front using what
    // is overridden here, where clearRows and appendRow are the only ways to change the rows.
    explicit AppendOnlyList(Rows rows) : m_rows(std::move(rows)) {}
    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    std::string cell(int row, int column) const override {
        // Uses at(), so a row or column out of range throws and fails the test instead of reading
        // past the end.
        return m_rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
    }
    void clearRows() override { m_rows.clear(); }
    void appendRow(const DeviceRow& row) override { m_rows.push_back(row); }
    // Public so that the test can compare the stored rows directly.
    Rows m_rows;
};

TEST_F(ModeStoreTest, ReadingIntoAnAppendOnlyListPutsTheModeRowsFirst) {
    writeModeFile(file(mode("o", kNodeA + kNodeB, kNodeB)));
    const DeviceRow before = {"9", "already", "9", "FFFFFFFFFFFF"};
    // The Rx list starts with two equal rows, so losing or merging earlier rows while the list is
    // rebuilt would show.
    AppendOnlyList tx({before}), rx({before, before});
    ASSERT_TRUE(modeStore().readMode("o", tx, rx).ok());
    EXPECT_EQ(tx.m_rows, Rows({kRowsA[0], kRowsB[0], before}));
    EXPECT_EQ(rx.m_rows, Rows({kRowsB[0], before, before}));
}

TEST_F(ModeStoreTest, ReplaceGivesTheSameFileAsRemoveThenAdd) {
    // The name a appears twice with other modes around it. Both routes should drop the first a and
    // append the new one, giving b, a, c, a, with the second a untouched.
    const std::string before = file(mode("a", kNodeA) + mode("b") + mode("a") + mode("c"));
    const VectorRowList tx(kRowsB), rx(kRowsA);
    writeModeFile(before);
    ASSERT_TRUE(modeStore().removeMode("a").ok());
    ASSERT_TRUE(modeStore().addMode("a", tx, rx).ok());
    const auto twoSaves = modeFile();
    // Puts the starting file back, so that the single replace works on the same input as the two
    // separate saves.
    writeModeFile(before);
    ASSERT_TRUE(modeStore().replaceMode("a", tx, rx).ok());
    EXPECT_EQ(modeFile(), twoSaves);
}

TEST_F(ModeStoreTest, UnicodeAndSpecialTextRoundTrips) {
    // Each name tests a different risk: characters outside the basic plane, only spaces, XML
    // special characters, U+10FFFF, and an e with a separate combining accent that must not be
    // merged into one character. Tab, newline and carriage return survive only as character
    // references, because an XML parser turns such literal characters in an attribute into spaces.
    const Names modeNames = {"Salle été",        "大厅 😀",           "  ",       "a\"b<c>&d'e",
                             "tab\tnew\nline\r", "\xF4\x8F\xBF\xBF", "e\xCC\x81"};
    ModeStore store = modeStore();
    for (const std::string& name : modeNames) {
        const VectorRowList tx({{"1", name, "2", "00A1B2C3D4E5"}});
        const VectorRowList rx({{"3", "Écran " + name, "4", "00A1B2C3D4F0"}});
        ASSERT_TRUE(store.addMode(name, tx, rx).ok());
    }
    // All names are added before any is read back, so this also shows that later saves do not
    // alter modes written earlier.
    EXPECT_EQ(names(), modeNames);
    for (const std::string& name : modeNames) {
        VectorRowList tx, rx;
        ASSERT_TRUE(store.readMode(name, tx, rx).ok()) << name;
        EXPECT_EQ(tx.rows(), Rows({{"1", name, "2", "00A1B2C3D4E5"}}));
        EXPECT_EQ(rx.rows(), Rows({{"3", "Écran " + name, "4", "00A1B2C3D4F0"}}));
    }
}

TEST_F(ModeStoreTest, ReadsUtf16FileAndRewritesItAsUtf8) {
    // "<ROOT ID="12345"><MODE NAME="é"><TX/><RX/></MODE></ROOT>" in UTF-16 LE with a BOM.
    const std::string text = file(mode("\xC3\xA9"));
    // The bytes FF FE are the byte order mark for little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    // Widens the text one byte at a time, which works because everything except the accented
    // letter is ASCII: the character < becomes 3C 00.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC3) {
            // The letter is the two bytes C3 A9 in UTF-8 but the single unit 00E9 in UTF-16,
            // stored as E9 00. The length 2 is needed because the second byte is zero and would
            // otherwise end the string.
            utf16 += std::string("\xE9\x00", 2);
            // Skips A9, the second UTF-8 byte of the letter just written.
            ++i;
        } else {
            utf16 += static_cast<char>(c);
            utf16 += '\0';
        }
    }
    writeModeFile(utf16);
    EXPECT_EQ(names(), Names{"\xC3\xA9"});
    ASSERT_TRUE(modeStore().addMode("b", VectorRowList(), VectorRowList()).ok());
    // The whole file changes encoding on a save, including the mode that was only read, and
    // neither a byte order mark nor a declaration is added.
    EXPECT_EQ(modeFile(), file(mode("\xC3\xA9") + mode("b")));
}

TEST_F(ModeStoreTest, SecondBrokenFileGetsItsOwnBackup) {
    writeModeFile(kBroken);
    const ModeStoreResult first = modeStore().addMode("a", VectorRowList(), VectorRowList());
    // Breaks the file again straight after the first save, so the two backups can fall on the same
    // moment and still need different names.
    writeModeFile("<<<");
    const ModeStoreResult second = modeStore().addMode("b", VectorRowList(), VectorRowList());
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.keptAs, second.keptAs);
    EXPECT_EQ(bytesOf(first.keptAs), kBroken);
    EXPECT_EQ(bytesOf(second.keptAs), "<<<");
    // Mode a is gone because the second broken text overwrote the file that held it; the second
    // add therefore starts from nothing.
    EXPECT_EQ(names(), Names{"b"});
}

TEST_F(ModeStoreTest, SaveKeepsTheFilePermissions) {
    writeModeFile(file(mode("a")));
    // Read and write for the owner and read for the group, 0640. With a common umask of 022 a
    // newly created file would get 0644, so a save that did not carry the permissions over would
    // be noticed.
    fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(modeStore().addMode("b", VectorRowList(), VectorRowList()).ok());
    EXPECT_EQ(fs::status(m_path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ModeStoreTest, PrintsTheStoreDiagnostics) {
    // Capture has to start before the store runs, since the checks look for what is printed during
    // the two calls.
    DiagCapture diag(m_log);
    ModeStore store = modeStore();
    Names out;
    store.modeNames(out);
    // Listing a missing file succeeds but still prints this line. The text is matched literally,
    // odd spelling included, so changing the store's output breaks the test.
    EXPECT_TRUE(diag.contains("XMLTEST faild!!"));
    store.removeMode("x");
    EXPECT_TRUE(diag.contains("removeXmlModeNode\n"));
}

// A save that cannot be written changes nothing and says so.
enum class Obstacle { ReadOnlyFolder, DiskFull };

struct FailCase {
    const char* label;
    Obstacle obstacle;
    Change change;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

// Runs the same change under two obstacles and reduces the outcome to an integer, because in one
// of the cases the change runs in a child process that can only pass back an exit status.
class ModeSaveFailureTest : public ModeStoreTest, public ::testing::WithParamInterface<FailCase> {
protected:
    // Runs the change where the save must fail and returns the result's code.
    int runObstructed(const std::function<ModeStoreResult()>& change) {
        if (GetParam().obstacle == Obstacle::DiskFull) {
            // A file size limit makes writes fail as a full disk would, for root too.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            // The limit is saved first, since it applies to the whole test process and has to be
            // put back right after the change.
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Only the soft limit is lowered, so an unprivileged process can raise it again.
            // Growing a file past 16 bytes then fails with an error, because SIGXFSZ is ignored;
            // by default that signal would end the test process.
            small.rlim_cur = 16;
            ::setrlimit(RLIMIT_FSIZE, &small);
            const ModeStoreResult result = change();
            ::setrlimit(RLIMIT_FSIZE, &old);
            // The limit and the signal handler are restored before anything is asserted, so a
            // failure report is not itself cut short by the limit.
            std::signal(SIGXFSZ, oldHandler);
            EXPECT_FALSE(result.message.empty());
            return static_cast<int>(result.code);
        }
        // Root bypasses permission checks on folders, so removing write permission is an obstacle
        // only for other users.
        if (::geteuid() != 0) {
            // New files cannot be created in a folder without write permission, but the mode file
            // in it can still be read.
            fs::permissions(folder(), fs::perms::owner_write | fs::perms::group_write,
                            fs::perm_options::remove);
            const ModeStoreResult result = change();
            // Restored at once, so that the checks after the change and the cleanup work on a
            // normal folder.
            fs::permissions(folder(), fs::perms::owner_write, fs::perm_options::add);
            EXPECT_FALSE(result.message.empty());
            return static_cast<int>(result.code);
        }
        // Root writes anywhere: try as an unprivileged user in a child process instead.
        fs::permissions(m_root, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        // The change of user cannot be undone by the process that makes it, so it happens in a
        // child and the test itself stays root.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group must change first, because a process that has given up root may no longer
            // change its group. Exit status 100 reports that the switch itself failed. _exit ends
            // the child without running the parent's test code or cleanup.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            ::_exit(static_cast<int>(change().code));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which keeps a crash from being taken for a result
        // code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Checks that after a failed save the old bytes are still there and no half-written file lies
// beside them.
TEST_P(ModeSaveFailureTest, FailedSaveReportsAndKeepsTheOldFile) {
    // Two modes, so that removing keep still leaves a document with content to be written.
    const std::string before = file(mode("keep", kNodeA) + mode("other"));
    writeModeFile(before);
    // Needed when the tests run as root: the child then works as another user and has to be able
    // to read the file before its save can fail at writing.
    fs::permissions(m_path, fs::perms::others_read, fs::perm_options::add);
    // The long name makes the new document far larger than the 16-byte limit used for the full
    // disk.
    const VectorRowList tx({{"1", std::string(200, 'x'), "2", "00A1B2C3D4E5"}});
    const int code = runObstructed([&] {
        ModeStore store = modeStore();
        switch (GetParam().change) {
            case Change::Add:
                return store.addMode("new", tx, tx);
            case Change::Replace:
                return store.replaceMode("keep", tx, tx);
            // Leaves the switch, and the removal runs in the return after it, so the lambda
            // returns a result on every path.
            case Change::Remove:
                break;
        }
        return store.removeMode("keep");
    });
    EXPECT_EQ(code, static_cast<int>(ModeStoreCode::WriteFailed));
    EXPECT_EQ(modeFile(), before);
    EXPECT_TRUE(otherFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, ModeSaveFailureTest,
    ::testing::Values(FailCase{"read_only_add", Obstacle::ReadOnlyFolder, Change::Add},
                      FailCase{"read_only_replace", Obstacle::ReadOnlyFolder, Change::Replace},
                      FailCase{"read_only_remove", Obstacle::ReadOnlyFolder, Change::Remove},
                      FailCase{"disk_full_add", Obstacle::DiskFull, Change::Add},
                      FailCase{"disk_full_replace", Obstacle::DiskFull, Change::Replace}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(ModeStoreTest, FolderInTheWayFailsWithoutThrowing) {
    fs::create_directories(m_root);
    // A regular file takes the place of the folder, so looking up the mode file inside it fails.
    // This must be unreadable and not count as a missing file, which would list successfully as
    // empty.
    std::ofstream(folder().string()) << "a file where the folder should be";
    ModeStore store = modeStore();
    Names out;
    EXPECT_EQ(store.modeNames(out).code, ModeStoreCode::Unreadable);
    const ModeStoreResult saved = store.addMode("a", VectorRowList(), VectorRowList());
    EXPECT_EQ(saved.code, ModeStoreCode::WriteFailed);
    EXPECT_FALSE(saved.message.empty());
    EXPECT_EQ(bytesOf(folder().string()), "a file where the folder should be");
}

// Runs work(k) for k = 0 .. count-1, each in a child process of its own, all let go at the same
// moment; returns what each child's work returned (-1 for a child that did not end normally).
std::vector<int> inParallelProcesses(int count, const std::function<int(int)>& work) {
    // Nobody writes to this pipe. It works as a starting gate: a read blocks while any write end
    // is open and returns zero once the last one is closed.
    int start[2];
    // The empty result then differs from the list the caller expects, so a missing pipe fails the
    // test.
    if (::pipe(start) != 0) return {};
    std::vector<pid_t> children;
    for (int k = 0; k < count; ++k) {
        const pid_t child = ::fork();
        // The child closes its own copy of the write end first; otherwise its read would wait for
        // itself and never return.
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            // Returns when the parent closes its end: every child starts together.
            while (::read(start[0], &go, 1) < 0 && errno == EINTR) {
            }
            ::_exit(work(k));
        }
        // A failed fork adds no entry, so the caller sees fewer results than processes and its
        // comparison fails.
        if (child > 0) children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    // Results follow the order in which the children were started, whichever finishes first.
    std::vector<int> results;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit status carries only eight bits, so work should return 0 to 255: a count of 256
        // would arrive as 0.
        results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return results;
}

// Two programs changing one mode file at once lose nothing: each change re-reads the file under
// the lock. Each child returns how many of its changes failed.
TEST_F(ModeStoreTest, TwoProcessesSavingAtOnceKeepEveryMode) {
    // Two processes with 50 rounds each should leave 100 modes in the file.
    constexpr int kRounds = 50;
    const std::vector<int> failed = inParallelProcesses(2, [&](int k) {
        // Each child opens a store of its own after the fork, so the two share nothing but the
        // files on disk.
        ModeStore store = modeStore();
        int failures = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string name = (k == 0 ? "tx-side " : "rx-side ") + std::to_string(round);
            // Counts one for each add that does not succeed, so 0 means that all 50 were saved.
            failures += !store.addMode(name, VectorRowList(kRowsA), VectorRowList(kRowsB)).ok();
        }
        return failures;
    });
    EXPECT_EQ(failed, (std::vector<int>{0, 0}));
    Names expected;
    for (int round = 0; round < kRounds; ++round) {
        expected.push_back("rx-side " + std::to_string(round));
        expected.push_back("tx-side " + std::to_string(round));
    }
    // The order in which the two processes get the lock varies from run to run, so both lists are
    // sorted. The comparison still notices a lost, repeated or unexpected name.
    Names stored = names();
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
}

TEST_F(ModeStoreTest, TwoProcessesDeletingAtOnceLeaveNoModeBehind) {
    // An even number, so each child removes 50 modes.
    constexpr int kModes = 100;
    std::string modes;
    for (int i = 0; i < kModes; ++i) modes += mode("m" + std::to_string(i), kNodeA, kNodeB);
    writeModeFile(file(modes));
    // Child k deletes every second mode from k on: disjoint halves, interleaved in the file.
    const std::vector<int> failed = inParallelProcesses(2, [&](int k) {
        ModeStore store = modeStore();
        int failures = 0;
        // Child 0 takes m0, m2 and so on up to m98, child 1 takes m1, m3 up to m99. If one wrote
        // back a stale copy of the file, modes the other had deleted would reappear.
        for (int i = k; i < kModes; i += 2) {
            failures += !store.removeMode("m" + std::to_string(i)).ok();
        }
        return failures;
    });
    EXPECT_EQ(failed, (std::vector<int>{0, 0}));
    EXPECT_EQ(names(), Names{});
    // Checks the bytes as well, because an empty list of names would also come from a file that
    // could not be read.
    EXPECT_EQ(modeFile(), R"(<ROOT ID="12345"/>)");
}

TEST_F(ModeStoreTest, ChangeGivesUpWhenTheLockIsKeptTooLong) {
    const std::string before = file(mode("a", kNodeA));
    writeModeFile(before);
    // This same process holds the lock while its own store asks for it, so the lock has to exclude
    // a second holder within one process as well as in another.
    const FileLock held = FileLock::acquire(modeFileLockPath(m_path), std::chrono::seconds(10));
    ASSERT_TRUE(held) << held.error();
    ModeStore store = modeStore();
    // Short, so that the two refused changes below end the wait quickly while the lock is still
    // held.
    store.setLockTimeout(std::chrono::milliseconds(200));
    const ModeStoreResult added = store.addMode("b", VectorRowList(), VectorRowList());
    EXPECT_EQ(added.code, ModeStoreCode::Busy);
    // The message must name the lock file, so that a user can find out what is blocking the
    // change.
    EXPECT_NE(added.message.find(modeFileLockPath(m_path)), std::string::npos) << added.message;
    EXPECT_EQ(store.removeMode("a").code, ModeStoreCode::Busy);
    EXPECT_EQ(modeFile(), before);
    EXPECT_TRUE(otherFiles().empty());
    // Reading takes no lock.
    EXPECT_EQ(names(), Names{"a"});
}

// What lies at the mode file's path besides a regular file: never read, never replaced.
struct OddFileCase {
    const char* label;
    // Puts the object at the given path; the folder exists by then, but nothing lies at the path
    // itself.
    std::function<void(const std::string& path)> make;
    std::string reason;  // part of every message
};

void PrintTo(const OddFileCase& c, std::ostream* os) { *os << c.label; }

class OddModeFileTest : public ModeStoreTest, public ::testing::WithParamInterface<OddFileCase> {
protected:
    // The type, size and link of what is at path, to compare before and after.
    static std::string describe(const std::string& path) {
        // Uses lstat, so a link is described as itself and not by its target. Nothing is opened,
        // which matters because opening a named pipe without a writer would block the test.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return "nothing";
        std::error_code ec;
        // For anything but a link, read_symlink reports an error through ec and gives an empty
        // path, so the last part is simply blank.
        return std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_size) + " " +
               fs::read_symlink(path, ec).string();
    }
};

TEST_P(OddModeFileTest, IsRefusedByEveryOperationAndLeftAlone) {
    const OddFileCase& c = GetParam();
    fs::create_directories(folder());
    c.make(m_path);
    const std::string before = describe(m_path);
    ModeStore store = modeStore();
    Names listed;
    VectorRowList tx, rx;
    // A braced list is evaluated from left to right, so the five operations run in this order on
    // one store, and the object has to survive all of them.
    const std::vector<std::pair<const char*, ModeStoreResult>> results = {
        {"list", store.modeNames(listed)},
        {"read", store.readMode("a", tx, rx)},
        {"add", store.addMode("a", VectorRowList(kRowsA), VectorRowList())},
        {"replace", store.replaceMode("a", VectorRowList(), VectorRowList())},
        {"remove", store.removeMode("a")}};
    for (const auto& [operation, result] : results) {
        EXPECT_EQ(result.code, ModeStoreCode::Unreadable) << operation;
        EXPECT_NE(result.message.find(m_path), std::string::npos) << operation << result.message;
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << operation << result.message;
    }
    EXPECT_TRUE(listed.empty());
    // A refused read adds no rows to either list; a sum of zero checks both, since a row count is
    // not negative.
    EXPECT_EQ(tx.rowCount() + rx.rowCount(), 0);
    EXPECT_EQ(describe(m_path), before);
    // No lock file, temporary file or kept copy either.
    std::error_code ec;
    // The one entry is the object itself. Counting directly, without otherFiles, makes a lock file
    // visible too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder(), ec), fs::directory_iterator()), 1);
}

// Reading these would go wrong in different ways: a pipe can block for want of a writer and
// /dev/zero never ends. The link case expects its reason to describe the device, so the check has
// to look at what the link leads to.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OddModeFileTest,
    ::testing::Values(
        OddFileCase{"named_pipe",
                    [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                    "it is a named pipe (FIFO), not a regular file"},
        OddFileCase{"link_to_dev_zero",
                    [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
                    "it is a character device, not a regular file"},
        OddFileCase{"folder", [](const std::string& path) { fs::create_directory(path); },
                    "it is a folder, not a regular file"},
        OddFileCase{"larger_than_the_limit",
                    [](const std::string& path) {
                        // The stream closes at the end of this statement, before the file is
                        // resized.
                        std::ofstream(path) << "<ROOT/>";
                        // Grows a well-formed file to one byte past the limit by filling with
                        // zeros, so the size alone is enough to have it refused, without the test
                        // writing 64 MiB itself.
                        fs::resize_file(path, kMaxModeFileBytes + 1);
                    },
                    "it is larger than 64 MiB"}),
    [](const auto& param) { return std::string(param.param.label); });

// A link at the mode file's path stays a link: the file it leads to is replaced.
enum class LinkForm { Relative, Absolute, ThroughSecondLink };

struct LinkCase {
    const char* label;
    LinkForm form;
    bool targetExists;  // the file it leads to exists before the save
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class LinkedModeFileTest : public ModeStoreTest, public ::testing::WithParamInterface<LinkCase> {};

// Saves through a link and checks that the link and its text stay as they were while the file at
// the far end gets the new contents. A save that simply renamed a new file onto the path would
// replace the link.
TEST_P(LinkedModeFileTest, SaveReplacesTheTargetAndKeepsTheLink) {
    const LinkCase& c = GetParam();
    const fs::path target = m_root / "shared" / "modes.xml";
    fs::create_directories(target.parent_path());
    fs::create_directories(folder());
    if (c.targetExists) std::ofstream(target) << file(mode("a"));
    // A relative link is resolved from the folder that holds it: starting in zelvan-orbel, this
    // leads up to the scratch root and down to shared/modes.xml.
    std::string linkText = "../shared/modes.xml";
    if (c.form == LinkForm::Absolute) linkText = target.string();
    if (c.form == LinkForm::ThroughSecondLink) {
        // The second link lies in the shared folder and is resolved from there, so the path runs
        // from the mode file to current.xml and then to modes.xml.
        fs::create_symlink("modes.xml", target.parent_path() / "current.xml");
        linkText = "../shared/current.xml";
    }
    // When the target does not exist yet, this link leads nowhere, and the save must create the
    // target instead of failing or replacing the link.
    fs::create_symlink(linkText, m_path);

    ASSERT_TRUE(modeStore().addMode("b", VectorRowList(kRowsA), VectorRowList()).ok());
    EXPECT_TRUE(fs::is_symlink(m_path));
    // Compares the link text itself, so turning a relative link into an absolute one would fail
    // even if it led to the same file.
    EXPECT_EQ(fs::read_symlink(m_path).string(), linkText);
    EXPECT_EQ(bytesOf(target.string()),
              file((c.targetExists ? mode("a") : "") + mode("b", kNodeA)));
    EXPECT_EQ(names(), (c.targetExists ? Names{"a", "b"} : Names{"b"}));
    // A second save goes through the link, now with a target that certainly exists, because the
    // add above has written it.
    ASSERT_TRUE(modeStore().removeMode("b").ok());
    EXPECT_TRUE(fs::is_symlink(m_path));
    // The lock file lies beside the target; nothing is left beside the link.
    EXPECT_TRUE(fs::exists(target.string() + ".lock"));
    EXPECT_TRUE(otherFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedModeFileTest,
    ::testing::Values(LinkCase{"relative", LinkForm::Relative, true},
                      LinkCase{"to_a_file_not_there_yet", LinkForm::Relative, false},
                      LinkCase{"absolute", LinkForm::Absolute, true},
                      LinkCase{"through_a_second_link", LinkForm::ThroughSecondLink, true}),
    [](const auto& param) { return std::string(param.param.label); });

// A text the mode file cannot hold is refused before anything is written, naming its box.
struct BadTextCase {
    const char* label;
    // The mode name passed to the save; in the box cases it is harmless, so the refusal must come
    // from a row.
    std::string name;
    Rows tx;
    Rows rx;
    std::vector<std::string> mentions;  // parts of the message
};

void PrintTo(const BadTextCase& c, std::ostream* os) { *os << c.label; }

class BadTextSaveTest : public ModeStoreTest, public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(BadTextSaveTest, IsRefusedAndTheFileStaysReadable) {
    const BadTextCase& c = GetParam();
    const std::string before = file(mode("keep", kNodeA));
    writeModeFile(before);
    ModeStore store = modeStore();
    // Add and replace have to refuse the same texts. Neither may write, so the second pass starts
    // from the same file.
    for (const bool replace : {false, true}) {
        const VectorRowList tx(c.tx), rx(c.rx);
        const ModeStoreResult result =
            replace ? store.replaceMode(c.name, tx, rx) : store.addMode(c.name, tx, rx);
        // The code is distinct from a failed write, so a caller can tell that the text has to
        // change and not the disk or its permissions.
        EXPECT_EQ(result.code, ModeStoreCode::BadText);
        for (const std::string& part : c.mentions) {
            EXPECT_NE(result.message.find(part), std::string::npos) << result.message;
        }
        // The message itself holds no such character.
        EXPECT_EQ(unstorableTextReason(result.message), "") << result.message;
    }
    EXPECT_EQ(modeFile(), before);
}

// The first box is fine and the second holds the control character U+0001, so the message has to
// pick out the right box and not just the first.
const Rows kTwoBoxes = {{"1", "Camera A", "3", "00A1B2C3D4E5"},
                        {"2", "Cam\x01", "3", "00A1B2C3D4E6"}};

// XML 1.0 allows none of these characters, not even as references. U+FFFF is valid UTF-8 and still
// refused, whereas a lone C3 is an unfinished sequence and not UTF-8 at all. Messages show a
// control character as U+FFFD. The NUL case gives the length 6, because the text would otherwise
// end after Scr. The group cell is checked just like the names.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadTextSaveTest,
    ::testing::Values(
        BadTextCase{"mode_name_control", "Lob\x02y", {}, {}, {"The mode name", "U+0002"}},
        BadTextCase{"mode_name_invalid_utf8", "Lobby \xC3", {}, {}, {"not valid UTF-8"}},
        BadTextCase{"tx_box_name_control",
                    "Evening",
                    kTwoBoxes,
                    {},
                    {"The name of the Tx box \"Cam\xEF\xBF\xBD\" (MAC 00A1B2C3D4E6)", "U+0001",
                     "another name"}},
        BadTextCase{"rx_box_name_nul",
                    "Evening",
                    kRowsA,
                    {{"2", std::string("Scr\0en", 6), "3", "00A1B2C3D4F0"}},
                    {"Rx box", "00A1B2C3D4F0", "U+0000"}},
        BadTextCase{"rx_box_name_non_character",
                    "Evening",
                    {},
                    {{"2", "Screen \xEF\xBF\xBF", "3", "00A1B2C3D4F0"}},
                    {"Rx box", "U+FFFF"}},
        BadTextCase{"imported_group_cell_invalid_utf8",
                    "Evening",
                    {},
                    {{"2", "Screen", "\xFF", "00A1B2C3D4F0"}},
                    {"group id of the Rx box \"Screen\"", "not valid UTF-8"}}),
    [](const auto& param) { return std::string(param.param.label); });

// Where the mode file lives by default.
struct PathCase {
    const char* label;
    // nullopt removes the variable and an empty string sets it to nothing; both must lead to the
    // same default.
    std::optional<std::string> dataHome;
    std::string expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.label; }

class DefaultPathTest : public ::testing::TestWithParam<PathCase> {};

// HOME is set to a fixed value, so the expected paths do not depend on who runs the tests.
TEST_P(DefaultPathTest, FollowsXdgDataHome) {
    const PathCase& c = GetParam();
    ::setenv("HOME", "/home/op", 1);
    if (c.dataHome) {
        ::setenv("XDG_DATA_HOME", c.dataHome->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(defaultModeFilePath(), c.expected);
}

// Only an absolute value is used: /srv/data takes the place of .local/share under HOME, and
// zelvan-orbel/XMLTEST.XML follows it. The relative value data is ignored, as the XDG base
// directory rules ask, so the file does not depend on the current folder.
INSTANTIATE_TEST_SUITE_P(
    Environment, DefaultPathTest,
    ::testing::Values(
        PathCase{"unset", std::nullopt, "/home/op/.local/share/zelvan-orbel/XMLTEST.XML"},
        PathCase{"empty", "", "/home/op/.local/share/zelvan-orbel/XMLTEST.XML"},
        PathCase{"relative_ignored", "data", "/home/op/.local/share/zelvan-orbel/XMLTEST.XML"},
        PathCase{"absolute", "/srv/data", "/srv/data/zelvan-orbel/XMLTEST.XML"}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace orbel
