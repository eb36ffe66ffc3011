#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "backup/box_settings.h"

namespace orbel {

// The settings of many boxes, as saved at one time.
struct Backup {
    std::string savedAt;  // when, as UTC "2026-12-16T09:44:26Z"; for the operator only
    std::vector<BoxSettings> boxes;
};

// The backup file format this console writes and reads; a file of a later one is refused.
inline constexpr int kBackupFormatVersion = 1;

// How reading or writing a backup file ended.
struct BackupFileResult {
    bool ok = false;
    std::string error;  // why not, for the operator: "line 3, column 9: ..." or "box 2 (...): ..."

    explicit operator bool() const { return ok; }
    std::string description() const { return ok ? "ok" : error; }
};

// The file's text: indented JSON, names as UTF-8 text. A name whose bytes that text cannot
// carry exactly (invalid UTF-8, bytes after its end) also keeps them as hex in "nameBytes".
std::string backupText(const Backup& backup);
// Reads a file's text; on any error nothing of it is taken (backup left empty).
BackupFileResult parseBackup(std::string_view text, Backup& backup);

// Writes the file whole or not at all (a temporary file renamed over it).
BackupFileResult saveBackup(const std::string& path, const Backup& backup);
// Reads the file at path: a regular file of at most 64 MiB, then parseBackup.
BackupFileResult loadBackup(const std::string& path, Backup& backup);

// What saving the boxes did.
struct SaveReport {
    size_t saved = 0;  // boxes written to the file; 0 when it was not written
    // For the operator, one line each: a box that did not answer or not wholly, the file.
    std::vector<std::string> problems;
};

// Reads every box of found and writes those that answered to path (not when none did). Stops
// reading once stop is set, and then writes nothing.
SaveReport saveBoxes(DeviceClient& client, const std::vector<FoundBox>& found,
                     const std::string& path, const std::atomic<bool>* stop = nullptr);

// The current time as savedAt shows it.
std::string backupTimestamp();

}  // namespace orbel
