// Feeds arbitrary bytes to the mode store as its mode file: the listing, reading every listed
// mode, and removing the first one, after which the file the store wrote must read back.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "log/logger.h"
#include "modes/mode_store.h"
#include "modes/row_list.h"

namespace {

// A mode file of the fuzzer's own, in memory-backed storage when there is some, since every
// input is written to it (and a removal rewrites it).
std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

const std::string& scratchFile() {
    static const std::string path = [] {
        std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/orbel-fuzz-mode-file-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        scratchFolder() = pattern;
        std::atexit(removeScratchFolder);
        return pattern + "/XMLTEST.XML";
    }();
    return path;
}

// More names than this only repeat the same work on a bigger input.
constexpr size_t kMaxModesRead = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) __builtin_trap();
    }
    orbel::Logger log(false);
    orbel::ModeStore store(path, log);
    std::vector<std::string> names;
    if (!store.modeNames(names).ok()) return 0;
    std::set<std::string> read;
    for (const std::string& name : names) {
        if (read.size() == kMaxModesRead) break;
        if (!read.insert(name).second) continue;
        orbel::VectorRowList tx;
        orbel::VectorRowList rx;
        // Every listed name finds its mode.
        if (!store.readMode(name, tx, rx).ok()) __builtin_trap();
    }
    if (names.empty()) return 0;
    // What the store writes, it reads back, with the removed mode's names gone.
    if (!store.removeMode(names.front()).ok()) return 0;
    std::vector<std::string> after;
    if (!store.modeNames(after).ok() || after.size() >= names.size()) __builtin_trap();
    return 0;
}
