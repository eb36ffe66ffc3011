/*
 * Checks reading modes from another mode file, importing them into our store and exporting our
 * store to a file, with real files in a temporary folder made for each test. An import takes two
 * calls: readModeFile fills a vector of modes from the source, then importModes writes that vector
 * into a ModeStore under the chosen clash rule. exportModes goes the other way, from a store to a
 * path. The steps of a test share state through the files on disk, since the helpers build a new
 * store from a path at each use. Refusals are checked by the returned code and, where a file must
 * survive, by comparing its bytes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/logger.h"
#include "modes/mode_store.h"
#include "modes/mode_transfer.h"
#include "modes/row_list.h"

namespace fs = std::filesystem;

namespace orbel {
namespace {

using Rows = std::vector<DeviceRow>;
using Names = std::vector<std::string>;

// The lists differ in length and content, so a swap of Tx and Rx or of two modes shows up in a
// comparison. kRowsB carries an empty last field and kRowsC a two-byte UTF-8 letter, both of which
// must survive the XML.
const Rows kRowsA = {{"1", "Camera A", "3", "00A1B2C3D4E5"}};
const Rows kRowsB = {{"2", "Screen 1", "3", "00A1B2C3D4F0"}, {"5", "Screen 2", "4", ""}};
const Rows kRowsC = {{"7", "Salle \xc3\xa0 manger", "9", "00A1B2C3D4F7"}};

// A scratch folder with our mode file and another file to import from or export to.
class ModeTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orbel-transfer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw on a file system error, so a folder that can't be
        // removed does not fail the test.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // SetUp creates only m_root. A test that writes this file directly has to create the "ours"
    // folder first.
    std::string ourPath() const { return (m_root / "ours" / "XMLTEST.XML").string(); }
    std::string otherPath() const { return (m_root / "other.xml").string(); }
    ModeStore ours() { return ModeStore(ourPath(), m_log); }
    ModeStore other() { return ModeStore(otherPath(), m_log); }

    // The store is taken by value so that the temporary from ours() or other() can be passed and
    // changed. A failed ASSERT_TRUE leaves only this helper: the test is marked failed but carries
    // on.
    static void add(ModeStore store, const std::string& name, const Rows& tx, const Rows& rx) {
        ASSERT_TRUE(store.addMode(name, VectorRowList(tx), VectorRowList(rx)).ok());
    }
    // Opening truncates what was there, and the temporary stream closes at the end of the
    // statement, so the bytes can be read back at once. An empty string still creates a file.
    void writeOther(const std::string& bytes) const { std::ofstream(otherPath()) << bytes; }
    // A file that can't be opened gives an empty string, the same as an empty file.
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so need a
    // void function.
    static Names names(const ModeStore& store) {
        Names out;
        EXPECT_TRUE(store.modeNames(out).ok());
        return out;
    }
    static std::pair<Rows, Rows> rows(const ModeStore& store, const std::string& name) {
        VectorRowList tx;
        VectorRowList rx;
        EXPECT_TRUE(store.readMode(name, tx, rx).ok());
        return {tx.rows(), rx.rows()};
    }

    fs::path m_root;
    Logger m_log{false};
};

// One clash rule with the lists expected from it. Names are compared in order, so "after" also
// fixes the position of each mode in our file.
struct ImportCase {
    const char* what;
    NameClash clash;
    Names imported;
    Names replaced;
    Names skipped;
    Names after;
    Rows lobbyTx;  // the Tx rows of "Lobby" afterwards
};

class ImportTest : public ModeTransferTest, public ::testing::WithParamInterface<ImportCase> {};

// Ours holds Lobby and Bar, the source Atrium and Lobby twice. KeepOurs leaves Lobby first with
// kRowsA and appends Atrium. ReplaceOurs gives Lobby the rows of the first source entry, kRowsC
// and not kRowsB, and the replaced mode moves to the end: Bar, Atrium, Lobby.
TEST_P(ImportTest, AddsNewModesAndTreatsClashesAsAsked) {
    const ImportCase& c = GetParam();
    add(ours(), "Lobby", kRowsA, kRowsB);
    add(ours(), "Bar", kRowsB, {});
    add(other(), "Atrium", kRowsC, kRowsA);
    add(other(), "Lobby", kRowsC, {});
    add(other(), "Lobby", kRowsB, {});  // a name held twice: the first one counts

    std::vector<TransferredMode> modes;
    ASSERT_TRUE(readModeFile(otherPath(), ours(), m_log, modes));
    Names clashes;
    // Has to be asked before the import: afterwards Atrium would be in our store too and count as
    // a clash.
    ASSERT_TRUE(clashingNames(modes, ours(), clashes));
    EXPECT_EQ(clashes, Names{"Lobby"});

    // The checks below open new stores through ours(), so they do not rest on anything this object
    // keeps in memory.
    ModeStore store = ours();
    const ModeTransferResult result = importModes(modes, store, c.clash);
    ASSERT_TRUE(result) << result.description();
    EXPECT_EQ(result.imported, c.imported);
    EXPECT_EQ(result.replaced, c.replaced);
    EXPECT_EQ(result.skipped, c.skipped);
    EXPECT_EQ(names(ours()), c.after);
    EXPECT_EQ(rows(ours(), "Lobby").first, c.lobbyTx);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(rows(ours(), "Atrium"), (std::pair<Rows, Rows>{kRowsC, kRowsA}));
}

INSTANTIATE_TEST_SUITE_P(Clashes, ImportTest,
                         ::testing::Values(ImportCase{"KeepOurs",
                                                      NameClash::KeepOurs,
                                                      {"Atrium"},
                                                      {},
                                                      {"Lobby"},
                                                      {"Lobby", "Bar", "Atrium"},
                                                      kRowsA},
                                           ImportCase{"ReplaceOurs",
                                                      NameClash::ReplaceOurs,
                                                      {"Atrium"},
                                                      {"Lobby"},
                                                      {},
                                                      {"Bar", "Atrium", "Lobby"},
                                                      kRowsC}),
                         [](const auto& row) { return std::string(row.param.what); });

struct BadSourceCase {
    const char* what;
    const char* bytes;  // nullptr: no file at all
    ModeTransferCode code;
};

class BadSourceTest : public ModeTransferTest,
                      public ::testing::WithParamInterface<BadSourceCase> {};

// Whatever is wrong with the source, the caller gets a code, a description naming the path, no
// modes, and our own file byte for byte as before.
TEST_P(BadSourceTest, IsRefusedAndChangesNothing) {
    const BadSourceCase& c = GetParam();
    add(ours(), "Lobby", kRowsA, kRowsB);
    const std::string before = bytesOf(ourPath());
    if (c.bytes != nullptr) writeOther(c.bytes);

    std::vector<TransferredMode> modes;
    const ModeTransferResult result = readModeFile(otherPath(), ours(), m_log, modes);
    EXPECT_EQ(result.code, c.code);
    EXPECT_FALSE(result.description().empty());
    EXPECT_NE(result.description().find(otherPath()), std::string::npos) << result.description();
    EXPECT_TRUE(modes.empty());
    EXPECT_EQ(bytesOf(ourPath()), before);
}

// Input that can't be parsed as XML, the empty file included, is Unreadable just like a missing
// one. NotAModeFile is for well-formed XML with other content, such as the svg.
INSTANTIATE_TEST_SUITE_P(
    Sources, BadSourceTest,
    ::testing::Values(BadSourceCase{"Missing", nullptr, ModeTransferCode::Unreadable},
                      BadSourceCase{"ZeroBytes", "", ModeTransferCode::Unreadable},
                      BadSourceCase{"BrokenXml", R"(<ROOT ID="12345"><MODE NAME="Lobby"><TX>)",
                                    ModeTransferCode::Unreadable},
                      BadSourceCase{"NotXml", "Lobby;Camera A;3\n", ModeTransferCode::Unreadable},
                      BadSourceCase{"OtherXml", R"(<svg><g id="Lobby"><rect/></g></svg>)",
                                    ModeTransferCode::NotAModeFile}),
    [](const auto& row) { return std::string(row.param.what); });

// A mode file without modes is a valid source and gives a successful import of nothing, whereas an
// export without modes is refused.
TEST_F(ModeTransferTest, EmptySourceImportsNothing) {
    add(ours(), "Lobby", kRowsA, kRowsB);
    writeOther(R"(<ROOT ID="12345"></ROOT>)");
    std::vector<TransferredMode> modes;
    ASSERT_TRUE(readModeFile(otherPath(), ours(), m_log, modes));
    EXPECT_TRUE(modes.empty());
    ModeStore store = ours();
    const ModeTransferResult result = importModes(modes, store, NameClash::KeepOurs);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.description(), "0 imported, 0 replaced, 0 skipped.");
    EXPECT_EQ(names(ours()), Names{"Lobby"});
}

// Comparing path strings would miss this case, since sameFile contains "ours/../ours". Both
// directions have to recognise the file itself.
TEST_F(ModeTransferTest, OwnModeFileIsRefusedBothWays) {
    add(ours(), "Lobby", kRowsA, kRowsB);
    const std::string before = bytesOf(ourPath());
    // The same file by another spelling of its path.
    const std::string sameFile = (m_root / "ours" / ".." / "ours" / "XMLTEST.XML").string();
    std::vector<TransferredMode> modes;
    EXPECT_EQ(readModeFile(sameFile, ours(), m_log, modes).code, ModeTransferCode::OwnModeFile);
    const ModeTransferResult exported = exportModes(ours(), sameFile, m_log);
    EXPECT_EQ(exported.code, ModeTransferCode::OwnModeFile);
    EXPECT_NE(exported.description().find("mode file in use"), std::string::npos);
    EXPECT_EQ(bytesOf(ourPath()), before);
}

// The refusal has to come before the target is touched, so the old content stays.
TEST_F(ModeTransferTest, ExportWithoutModesIsRefused) {
    writeOther("keep me");
    EXPECT_EQ(exportModes(ours(), otherPath(), m_log).code, ModeTransferCode::NothingToSend);
    EXPECT_EQ(bytesOf(otherPath()), "keep me");
}

TEST_F(ModeTransferTest, FailedExportLeavesNoPartialFile) {
    add(ours(), "Lobby", kRowsA, kRowsB);
    // A folder where the file should go: the last step, replacing it, fails.
    fs::create_directories(fs::path(otherPath()) / "inside");
    const ModeTransferResult result = exportModes(ours(), otherPath(), m_log);
    EXPECT_EQ(result.code, ModeTransferCode::WriteFailed);
    EXPECT_NE(result.description().find(otherPath()), std::string::npos) << result.description();
    EXPECT_TRUE(fs::is_directory(fs::path(otherPath()) / "inside"));
    for (const auto& entry : fs::directory_iterator(m_root)) {
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    }
}

// Renaming a finished file over the link would turn the link into a plain file, so the export has
// to replace the file it points to. The link text is relative and resolves from the link's own
// folder, m_root, not from the working directory.
TEST_F(ModeTransferTest, ExportThroughALinkKeepsTheLink) {
    add(ours(), "Lobby", kRowsA, kRowsB);
    const fs::path target = m_root / "shared" / "modes.xml";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "replaced by the export";
    fs::create_symlink("shared/modes.xml", otherPath());
    const ModeTransferResult result = exportModes(ours(), otherPath(), m_log);
    ASSERT_TRUE(result) << result.description();
    EXPECT_TRUE(fs::is_symlink(otherPath()));
    EXPECT_EQ(names(ModeStore(target.string(), m_log)), Names{"Lobby"});
    // Nothing of the export is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
}

// The stored modes cover the awkward content: a mode with two empty lists, an empty field and a
// non-ASCII name. Order is checked as well, on export and on import.
TEST_F(ModeTransferTest, ExportThenImportKeepsEveryRow) {
    const std::vector<std::pair<std::string, std::pair<Rows, Rows>>> stored = {
        {"Lobby", {kRowsA, kRowsB}}, {"Empty", {{}, {}}}, {"Salle", {kRowsC, kRowsB}}};
    for (const auto& [name, lists] : stored) add(ours(), name, lists.first, lists.second);
    writeOther("replaced by the export");

    const ModeTransferResult exported = exportModes(ours(), otherPath(), m_log);
    ASSERT_TRUE(exported) << exported.description();
    EXPECT_EQ(exported.exported, 3);
    EXPECT_EQ(exported.description(), "3 modes exported.");
    EXPECT_EQ(names(other()), (Names{"Lobby", "Empty", "Salle"}));

    // Into a fresh store: every mode comes back with every row.
    fs::remove(ourPath());
    // Our file is gone at this point, and the store on it counts as empty: nothing clashes, so
    // KeepOurs skips nothing.
    std::vector<TransferredMode> modes;
    ASSERT_TRUE(readModeFile(otherPath(), ours(), m_log, modes));
    ModeStore store = ours();
    const ModeTransferResult imported = importModes(modes, store, NameClash::KeepOurs);
    ASSERT_TRUE(imported) << imported.description();
    EXPECT_EQ(imported.imported, (Names{"Lobby", "Empty", "Salle"}));
    for (const auto& [name, lists] : stored) EXPECT_EQ(rows(ours(), name), lists) << name;
}

// Reading the source succeeds although our own file is broken; the import is what fails. It must
// not write a new file over the damaged one, whose content would then be lost.
TEST_F(ModeTransferTest, UnreadableOwnFileIsNotImportedInto) {
    add(other(), "Atrium", kRowsC, kRowsA);
    fs::create_directories(fs::path(ourPath()).parent_path());
    std::ofstream(ourPath()) << R"(<ROOT ID="12345"><MODE NAME="Lobby"><TX>)";
    std::vector<TransferredMode> modes;
    ASSERT_TRUE(readModeFile(otherPath(), ours(), m_log, modes));
    ModeStore store = ours();
    const ModeTransferResult result = importModes(modes, store, NameClash::KeepOurs);
    EXPECT_EQ(result.code, ModeTransferCode::StoreFailed);
    EXPECT_TRUE(result.imported.empty());
    EXPECT_EQ(bytesOf(ourPath()), R"(<ROOT ID="12345"><MODE NAME="Lobby"><TX>)");
}

}  // namespace
}  // namespace orbel
