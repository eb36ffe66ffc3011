#pragma once

#include <cstddef>
#include <string>

namespace orbel {

// What reading a file found.
enum class FileReadCode {
    Ok,
    Missing,     // nothing is at the path (or a folder on the way is missing)
    NotRegular,  // a folder, named pipe, device or socket: it is neither read nor replaced
    TooLarge,    // larger than the limit: it is not read
    Failed,      // the file could not be opened or read, for example for lack of permission
};

// The outcome of readRegularFile: a code and, unless Ok or Missing, why in the operator's words.
struct FileReadResult {
    FileReadCode code = FileReadCode::Ok;
    std::string reason;  // reads on after "cannot be read: ", e.g. "it is a named pipe (FIFO)"

    explicit operator bool() const { return code == FileReadCode::Ok; }
};

// The most a mode file may hold. A mode file of many thousands of modes stays far below it; a
// larger file is refused rather than read whole into memory.
inline constexpr size_t kMaxModeFileBytes = size_t{64} << 20;

// Reads the whole file at path into bytes when it is a regular file of at most maxBytes. Never
// waits: a named pipe or a device at the path is refused without reading from it.
FileReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes);

// What readRegularFile would find at path, from the file's status alone: Ok for a regular file
// within maxBytes, without opening or reading it.
FileReadResult regularFileState(const std::string& path, size_t maxBytes);

// The file that path names once its symbolic links are followed, even to a target that does
// not exist yet; path itself when it is not a link.
std::string linkTarget(const std::string& path);

}  // namespace orbel
