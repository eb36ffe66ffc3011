// Feeds arbitrary bytes to the backup file reader: a file it takes must write out as a text it
// takes again, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backup/backup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orbel::Backup backup;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!orbel::parseBackup(text, backup)) return 0;
    const std::string written = orbel::backupText(backup);
    orbel::Backup again;
    if (!orbel::parseBackup(written, again) || orbel::backupText(again) != written) std::abort();
    return 0;
}
