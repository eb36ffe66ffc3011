#pragma once

#include <string>
#include <vector>

#include "modes/row_list.h"

namespace orbel {

class Logger;

// What became of a mode store operation.
enum class ModeStoreCode {
    Ok,
    NotFound,     // no stored mode has that name (or there is no mode file yet)
    Unreadable,   // the mode file exists but cannot be read or is not well-formed XML
    WriteFailed,  // the mode file could not be written; it is as it was before the call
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

// The mode store: named routing presets (the rows of a Tx and an Rx list) in one XML file.
// It keeps nothing between calls: every operation reads the whole file again, and every change
// replaces the file atomically. No operation throws.
class ModeStore {
public:
    // A store on the mode file at path; file problems are logged to log.
    ModeStore(std::string path, Logger& log);

    // The mode file this store works on.
    const std::string& path() const { return m_path; }

    // Appends every stored mode name, in file order, to names. No file: Ok and no names.
    ModeStoreResult modeNames(std::vector<std::string>& names) const;

    // Puts the first mode called name into the lists: its k-th Tx row at position k of txList,
    // its k-th Rx row at position k of rxList. Lists are not cleared first.
    ModeStoreResult readMode(const std::string& name, RowList& txList, RowList& rxList) const;

    // Appends a new mode holding every row of both lists (a stored name gets a second mode).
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
};

}  // namespace orbel
