#include "modes/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orbel {

namespace fs = std::filesystem;

namespace {

// What a non-regular file is, as the operator would call it.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string sizeText(size_t bytes) {
    if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

FileReadResult refused(FileReadCode code, std::string reason) { return {code, std::move(reason)}; }

// Whether a file of this status may be read whole.
FileReadResult classify(const struct stat& st, size_t maxBytes) {
    if (!S_ISREG(st.st_mode)) {
        return refused(FileReadCode::NotRegular,
                       "it is " + kindOf(st.st_mode) + ", not a regular file");
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return refused(FileReadCode::TooLarge, "it is larger than " + sizeText(maxBytes));
    }
    return {};
}

FileReadResult openFailure(int error) {
    if (error == ENOENT) return refused(FileReadCode::Missing, {});
    if (error == ENXIO)
        return refused(FileReadCode::NotRegular, "it is a socket, not a regular file");
    return refused(FileReadCode::Failed, std::strerror(error));
}

}  // namespace

FileReadResult readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes) {
    // Non-blocking, so that opening a named pipe with no writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return openFailure(errno);
    struct stat st {};
    FileReadResult result = ::fstat(fd, &st) == 0
                                ? classify(st, maxBytes)
                                : refused(FileReadCode::Failed, std::strerror(errno));
    std::string read;
    char buffer[65536];
    while (result) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = refused(FileReadCode::Failed, std::strerror(errno));
        } else if (read.size() + static_cast<size_t>(n) > maxBytes) {
            // It grew while being read.
            result = refused(FileReadCode::TooLarge, "it is larger than " + sizeText(maxBytes));
        } else {
            read.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (result) bytes = std::move(read);
    return result;
}

FileReadResult regularFileState(const std::string& path, size_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return openFailure(errno);
    return classify(st, maxBytes);
}

std::string linkTarget(const std::string& path) {
    // As many links as the system itself follows; a longer chain is left for the caller to
    // find as a link, which is not a regular file.
    constexpr int kMaxLinks = 40;
    fs::path current(path);
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)) || error) break;
        const fs::path next = fs::read_symlink(current, error);
        if (error) break;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current.string();
}

}  // namespace orbel
