/*
 * Moves modes between the mode file in use and another mode file, working through ModeStore on
 * both sides. An import takes two steps: readModeFile loads the other file into memory without
 * changing the store, then importModes writes those modes one by one, with clashingNames telling
 * which names are already stored. exportModes goes the other way, building a complete file under a
 * temporary name and renaming it into place. Both directions first use sameFile to refuse the
 * store's own file, and outcomes travel back as a ModeTransferResult whose description gives the
 * text.
 */
#include "modes/mode_transfer.h"

#include <unistd.h>

#include <filesystem>
#include <pugixml.hpp>
#include <set>
#include <system_error>

#include "modes/atomic_file.h"
#include "modes/file_access.h"

namespace orbel {

namespace {

namespace fs = std::filesystem;

ModeTransferResult failure(ModeTransferCode code, std::string message) {
    ModeTransferResult result;
    result.code = code;
    result.message = std::move(message);
    return result;
}

// Each name once, in file order: the store reads only the first mode of a name anyway.
std::vector<std::string> distinctNames(const std::vector<std::string>& names) {
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const std::string& name : names) {
        // insert reports false for a name seen before, so A, B, A gives A, B.
        if (seen.insert(name).second) distinct.push_back(name);
    }
    return distinct;
}

// A mode file has "ROOT" as its document element; any other XML is someone else's file.
bool hasModeFileRoot(const std::string& path) {
    std::string bytes;
    if (!readRegularFile(path, kMaxModeFileBytes, bytes)) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) {
        return false;
    }
    // An empty document has an element name of "", so it is refused as well.
    return std::string_view(doc.document_element().name()) == "ROOT";
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // The separator depends on the text so far, so none precedes the first name: A and B give "A,
    // B".
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

// A message, set on failure, wins over the counts. A successful export has at least one mode,
// since an empty store is refused, so a zero count here means an import. With 3 imported, 1
// replaced and none skipped, the text is "3 imported, 1 replaced, 0 skipped." and a second line
// naming the replaced mode.
std::string ModeTransferResult::description() const {
    if (!message.empty()) return message;
    if (exported > 0) return std::to_string(exported) + " modes exported.";
    std::string text = std::to_string(imported.size()) + " imported, " +
                       std::to_string(replaced.size()) + " replaced, " +
                       std::to_string(skipped.size()) + " skipped.";
    if (!replaced.empty()) text += "\nReplaced: " + joined(replaced) + ".";
    if (!skipped.empty()) text += "\nSkipped (ours kept): " + joined(skipped) + ".";
    return text;
}

// Whether two paths lead to one file, even when they are spelled differently. Existing files are
// compared by identity, which sees through symbolic and hard links.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) {
        const bool same = fs::equivalent(a, b, error);
        if (!error) return same;
    }
    // A file that does not exist yet has no identity, so the paths are compared instead: the part
    // that exists is resolved and the rest is tidied as text, making /d/./new.xml equal to
    // /d/new.xml. If that fails too, the plain strings decide.
    const fs::path first = fs::weakly_canonical(a, error);
    if (error) return a == b;
    const fs::path second = fs::weakly_canonical(b, error);
    if (error) return a == b;
    return first == second;
}

// Fills modes once the whole file has been read; on failure the caller's vector is left as it was.
ModeTransferResult readModeFile(const std::string& path, const ModeStore& ours, Logger& log,
                                std::vector<TransferredMode>& modes) {
    if (sameFile(path, ours.path())) {
        return failure(ModeTransferCode::OwnModeFile,
                       "The file " + path + " is the mode file in use: its modes are stored.");
    }
    std::error_code error;
    // modeNames answers Ok with no names for a missing file, so absence has to be caught here to
    // get its own message.
    if (!fs::exists(path, error)) {
        return failure(ModeTransferCode::Unreadable, "The file " + path + " does not exist.");
    }
    // Listing and reading modes take no lock, so no lock file is left beside the other file.
    const ModeStore source(path, log);
    std::vector<std::string> names;
    const ModeStoreResult listed = source.modeNames(names);
    if (!listed.ok()) return failure(ModeTransferCode::Unreadable, listed.message);
    // Asked after the listing, so that a file that is unreadable or not well-formed is reported
    // with the store's own reason.
    if (!hasModeFileRoot(path)) {
        return failure(ModeTransferCode::NotAModeFile,
                       "The file " + path + " is not a mode file: nothing was imported.");
    }
    std::vector<TransferredMode> read;
    for (const std::string& name : distinctNames(names)) {
        TransferredMode mode{name, {}, {}};
        const ModeStoreResult got = source.readMode(name, mode.tx, mode.rx);
        if (!got.ok()) return failure(ModeTransferCode::Unreadable, got.message);
        read.push_back(std::move(mode));
    }
    modes = std::move(read);
    return {};
}

// Appends to clashes the names in modes that are already stored, in the order of modes. A missing
// mode file of ours simply yields no clashes.
ModeTransferResult clashingNames(const std::vector<TransferredMode>& modes, const ModeStore& ours,
                                 std::vector<std::string>& clashes) {
    std::vector<std::string> stored;
    const ModeStoreResult listed = ours.modeNames(stored);
    if (!listed.ok()) return failure(ModeTransferCode::StoreFailed, listed.message);
    const std::set<std::string> storedSet(stored.begin(), stored.end());
    for (const TransferredMode& mode : modes) {
        if (storedSet.count(mode.name) != 0) clashes.push_back(mode.name);
    }
    return {};
}

// Each mode is saved on its own, not all in one save. The names in modes should be distinct, as
// readModeFile delivers them: clashes are worked out once before the first save, so a new name
// given twice would be added twice.
ModeTransferResult importModes(const std::vector<TransferredMode>& modes, ModeStore& ours,
                               NameClash clash) {
    std::vector<std::string> clashes;
    ModeTransferResult result = clashingNames(modes, ours, clashes);
    if (!result) return result;
    const std::set<std::string> clashSet(clashes.begin(), clashes.end());
    for (const TransferredMode& mode : modes) {
        const bool stored = clashSet.count(mode.name) != 0;
        if (stored && clash == NameClash::KeepOurs) {
            result.skipped.push_back(mode.name);
            continue;
        }
        const ModeStoreResult saved = stored ? ours.replaceMode(mode.name, mode.tx, mode.rx)
                                             : ours.addMode(mode.name, mode.tx, mode.rx);
        if (!saved.ok()) {
            // What was stored before the failure stays stored; the account says how far it got.
            result.code = ModeTransferCode::StoreFailed;
            // Skipped modes are not counted: if the fourth of 5 fails after 2 imported and 1
            // replaced, this says "3 of 5 modes".
            result.message = saved.message + " Imported before that: " +
                             std::to_string(result.imported.size() + result.replaced.size()) +
                             " of " + std::to_string(modes.size()) + " modes.";
            return result;
        }
        (stored ? result.replaced : result.imported).push_back(mode.name);
    }
    return result;
}

ModeTransferResult exportModes(const ModeStore& ours, const std::string& path, Logger& log) {
    if (sameFile(path, ours.path())) {
        return failure(ModeTransferCode::OwnModeFile,
                       "The modes cannot be exported to the mode file in use (" + path + ").");
    }
    std::vector<std::string> names;
    const ModeStoreResult listed = ours.modeNames(names);
    if (!listed.ok()) return failure(ModeTransferCode::StoreFailed, listed.message);
    // Also the case when there is no mode file yet. Leaving here means nothing has been created
    // beside the target.
    if (names.empty()) {
        return failure(ModeTransferCode::NothingToSend, "There are no stored modes to export.");
    }
    // The modes go to a file of their own beside the target, which then replaces the target in
    // one rename: a failed export leaves the target as it was. A link there stays a link.
    std::string refusal;
    const std::string destination = replacementTarget(path, refusal);
    if (destination.empty()) {
        return failure(ModeTransferCode::WriteFailed,
                       "The modes were not exported: " + refusal + ".");
    }
    // Lying in the destination's folder keeps the rename within one file system; the process id
    // keeps exports by different running programs apart.
    const std::string partial = destination + ".partial-" + std::to_string(::getpid());
    std::error_code error;
    // The partial file's own lock file goes with it, whatever becomes of the export.
    auto discard = [&](bool partialToo) {
        if (partialToo) fs::remove(partial, error);
        fs::remove(modeFileLockPath(partial), error);
    };
    // addMode appends to a file it finds, so a leftover from an earlier process with the same id
    // would add its modes to this export.
    discard(true);
    ModeStore target(partial, log);
    ModeTransferResult result;
    for (const std::string& name : distinctNames(names)) {
        VectorRowList tx;
        VectorRowList rx;
        // Fresh lists for each mode, because readMode inserts rows without clearing what is there.
        ModeStoreResult step = ours.readMode(name, tx, rx);
        if (!step.ok()) {
            discard(true);
            return failure(ModeTransferCode::StoreFailed, step.message);
        }
        step = target.addMode(name, tx, rx);
        if (!step.ok()) {
            discard(true);
            return failure(ModeTransferCode::WriteFailed,
                           "The modes were not exported to " + path + ": " + step.message);
        }
        ++result.exported;
    }
    fs::rename(partial, destination, error);
    const bool renamed = !error;
    // The text is taken before discard runs, because discard reuses error for its own removals.
    const std::string why = error.message();
    // After a successful rename the partial name is gone, leaving just its lock file to remove.
    discard(!renamed);
    if (!renamed) {
        return failure(ModeTransferCode::WriteFailed,
                       "The modes were not exported to " + path + ": " + why + ".");
    }
    return result;
}

}  // namespace orbel
