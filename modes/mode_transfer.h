#pragma once

#include <string>
#include <vector>

#include "modes/mode_store.h"
#include "modes/row_list.h"

namespace orbel {

class Logger;

// What became of reading, importing or exporting modes.
enum class ModeTransferCode {
    Ok,
    Unreadable,     // the other file is missing, cannot be read or is not well-formed XML
    NotAModeFile,   // the other file is XML but not a mode file
    OwnModeFile,    // the other file is the mode file in use
    NothingToSend,  // there is no stored mode to export
    StoreFailed,    // our mode file could not be read or written; see the message
    WriteFailed,    // the other file could not be written; it is as it was before
};

// One mode as a file holds it.
struct TransferredMode {
    std::string name;
    VectorRowList tx;
    VectorRowList rx;
};

// What an import or an export did, with a message for the operator when it failed.
struct ModeTransferResult {
    ModeTransferCode code = ModeTransferCode::Ok;
    std::string message;
    std::vector<std::string> imported;  // names added to our file
    std::vector<std::string> replaced;  // names whose stored mode was replaced
    std::vector<std::string> skipped;   // names kept as we had them
    int exported = 0;                   // modes written to the other file

    explicit operator bool() const { return code == ModeTransferCode::Ok; }
    // The message, or a one-line account of what was done.
    std::string description() const;
};

// Reads every mode of the mode file at path, to be imported into ours, into modes (a name held
// twice counts once: the first one, as the store reads it). Nothing is read from a file that is
// not a mode file, nor from ours's own file.
ModeTransferResult readModeFile(const std::string& path, const ModeStore& ours, Logger& log,
                                std::vector<TransferredMode>& modes);

// The names among modes that ours already stores, in the order of modes.
ModeTransferResult clashingNames(const std::vector<TransferredMode>& modes, const ModeStore& ours,
                                 std::vector<std::string>& clashes);

// What an import does with a mode whose name ours already stores.
enum class NameClash {
    KeepOurs,     // the stored mode stays, the imported one is skipped
    ReplaceOurs,  // the imported mode replaces the stored one
};

// Stores every mode of modes in ours, added after the stored ones.
ModeTransferResult importModes(const std::vector<TransferredMode>& modes, ModeStore& ours,
                               NameClash clash);

// Writes every mode ours stores to a new mode file at path, replacing the file there at once.
// The mode file in use is refused.
ModeTransferResult exportModes(const ModeStore& ours, const std::string& path, Logger& log);

// True when both paths name the same file (it need not exist yet).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace orbel
