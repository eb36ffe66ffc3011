#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "modes/row_list.h"

namespace orbel {

class Logger;

// What became of a mode store operation.
enum class ModeStoreCode {
    Ok,
    NotFound,     // no stored mode has that name (or there is no mode file yet)
    Unreadable,   // the mode file exists but cannot be read or is not well-formed XML; one that
                  // is not a regular file or is too large is not changed either
    WriteFailed,  // the mode file could not be written; it is as it was before the call
    Busy,         // another program kept the mode file locked too long; nothing was changed
    BadText,      // a name or cell holds a character the mode file cannot hold; nothing changed
};

// The result of a mode store operation: a code and a message for the operator. A save that
// found an unreadable mode file keeps that file beside the new one and says where in keptAs
// (the operation still succeeds; message then explains it).
struct ModeStoreResult {
    ModeStoreCode code = ModeStoreCode::Ok;
    std::string message;
    std::string keptAs;

    bool ok() const { return code == ModeStoreCode::Ok; }
};

// This user's mode file: $XDG_DATA_HOME/zelvan-orbel/XMLTEST.XML, by default under
// ~/.local/share (on Windows C://Users/Public/XMLTEST.XML).
std::string defaultModeFilePath();

// The lock file that changes to the mode file at path take: "<file>.lock" beside the file that
// path's symbolic links lead to.
std::string modeFileLockPath(const std::string& path);

// The mode store: named routing presets (the rows of a Tx and an Rx list) in one XML file.
// It keeps nothing between calls: every operation reads the whole file again, and every change
// replaces the file atomically. A change holds a lock on "<mode file>.lock" from its read to its
// write, so that programs saving at the same time never lose each other's modes; reading needs
// no lock. A symbolic link at the path stays a link; only a regular file of at most
// kMaxModeFileBytes is read, and anything else there is refused and left alone. Every text is
// checked before it is written, so that any XML reader can read the file. No operation throws.
class ModeStore {
public:
    // A store on the mode file at path; file problems are logged to log.
    ModeStore(std::string path, Logger& log);

    // The mode file this store works on.
    const std::string& path() const { return m_path; }

    // How long a change waits while another program holds the lock (10 s unless set).
    void setLockTimeout(std::chrono::milliseconds timeout) { m_lockTimeout = timeout; }

    // Appends every stored mode name, in file order, to names. No file: Ok and no names.
    ModeStoreResult modeNames(std::vector<std::string>& names) const;

    // Puts the first mode called name into the lists: its k-th Tx row at position k of txList,
    // its k-th Rx row at position k of rxList. Lists are not cleared first.
    ModeStoreResult readMode(const std::string& name, RowList& txList, RowList& rxList) const;

    // Appends a new mode holding every row of both lists (a stored name gets a second mode). A
    // name or cell that the file cannot hold (unstorableTextReason) is refused: BadText, naming
    // the box.
    ModeStoreResult addMode(const std::string& name, const RowList& txList, const RowList& rxList);

    // Removes the first mode called name (if any) and appends the new one, in one save: the
    // same file as removeMode then addMode, but a failed save loses nothing.
    ModeStoreResult replaceMode(const std::string& name, const RowList& txList,
                                const RowList& rxList);

    // Removes the first mode called name. Not stored: NotFound, and the file is not touched.
    ModeStoreResult removeMode(const std::string& name);

private:
    ModeStoreResult appendMode(const std::string& name, const RowList& txList,
                               const RowList& rxList, bool replaceFirst);

    std::string m_path;
    Logger& m_log;
    std::chrono::milliseconds m_lockTimeout{10000};
};

}  // namespace orbel
