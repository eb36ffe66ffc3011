/*
 * Replaces a file in one step by writing the new content to a temporary file beside it and
 * renaming that over the old one. replaceFileAtomically first resolves the real target, then
 * creates, fills and flushes the temporary, optionally keeps the old file under a dated name, and
 * renames last. Until the rename the target is untouched, so each earlier failure only has to
 * remove what was added. Helpers report through an error string, and the first failure ends the
 * work.
 */
#include "modes/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

#include "modes/file_access.h"

namespace orbel {

namespace fs = std::filesystem;

namespace {

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// write may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with the other
// 6. A call interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes bytes to a new file, flushes it to disk and closes it; on failure removes it.
bool writeNewFile(int fd, const std::string& path, std::string_view bytes, std::string& error) {
    // The descriptor is closed on every path, but the first error is the one reported. fsync comes
    // before the caller's rename, so the final name is not given to data that has yet to reach the
    // disk.
    bool ok = writeAll(fd, bytes);
    if (!ok) error = errnoText("cannot write " + path, errno);
    if (ok && ::fsync(fd) != 0) {
        error = errnoText("cannot flush " + path, errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errnoText("cannot close " + path, errno);
        ok = false;
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// The process id tells processes apart and the counter tells calls within one apart; the random
// part helps against names left by an earlier process with the same id.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000u);
}

// Creates a file that did not exist, trying a few names; returns its descriptor or -1.
int createExclusive(const std::string& base, const std::function<std::string(int)>& nameFor,
                    mode_t mode, std::string& created, std::string& error) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        created = base + nameFor(attempt);
        // O_EXCL makes open fail if the name exists, even as a symbolic link, so an existing file
        // is not overwritten. Only that failure is worth another name.
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            error = errnoText("cannot create " + created, errno);
            return -1;
        }
    }
    error = "cannot find a free name beside " + base;
    return -1;
}

std::string datedName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return path + ".broken-" + stamp;
}

// Keeps the file at path beside it under a dated name: a second link to it where the file
// system allows, otherwise a copy. Returns the name, or "" with error set.
std::string keepBeside(const std::string& path, std::string& error) {
    const std::string base = datedName(path);
    // Gives the dated name itself, then the same with -1, -2 and so on, for files kept within the
    // same second.
    auto nameFor = [](int attempt) { return attempt == 0 ? "" : "-" + std::to_string(attempt); };
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = base + nameFor(attempt);
        if (::link(path.c_str(), candidate.c_str()) == 0) return candidate;
        if (errno == EEXIST) continue;
        // There is no file to keep. The name and error both stay empty, which the caller takes as
        // leave to go on.
        if (errno == ENOENT) return {};
        break;
    }
    // Reached when linking fails for another reason, such as a file system without hard links. The
    // copy is created with mode 0600, open to its owner alone.
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errnoText("cannot keep a copy of " + path, errno);
        return {};
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(in, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errnoText("cannot read " + path, errno);
            ::close(in);
            return {};
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(in);
    std::string copy;
    const int out = createExclusive(base, nameFor, 0600, copy, error);
    if (out < 0 || !writeNewFile(out, copy, bytes, error)) return {};
    return copy;
}

// A rename changes the folder, so the folder is flushed too. Failures are ignored because the
// replacement has already taken place.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string replacementTarget(const std::string& path, std::string& error) {
    const std::string target = linkTarget(path);
    struct stat st {};
    // lstat does not follow links, so a link still left at the target counts as not regular. If
    // lstat fails, as when nothing is there, the target is accepted.
    if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return target;
    error = path + (target == path ? "" : " (which leads to " + target + ")") +
            " is not a regular file; it was left as it is";
    return {};
}

FileReplaceResult replaceFileAtomically(const std::string& requested, std::string_view bytes,
                                        bool keepOld) {
    FileReplaceResult result;
    const std::string path = replacementTarget(requested, result.error);
    if (path.empty()) return result;
    const fs::path target(path);
    // A bare file name has no parent path and means the current folder.
    const std::string folder =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        result.error = "cannot create the folder " + folder + ": " + ec.message();
        return result;
    }

    // The new file gets the old one's permissions; a new one gets the usual umask-limited ones.
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    // The temporary must share the target's folder because rename cannot cross file systems. For
    // "modes.xml" it starts with ".modes.xml.tmp-".
    const std::string tempBase =
        (fs::path(folder) / ("." + target.filename().string() + ".tmp-")).string();
    const int fd = createExclusive(
        tempBase, [](int) { return uniqueSuffix(); }, 0666, temp, result.error);
    if (fd < 0) return result;
    // Unlike the mode given to open, fchmod is not cut by the umask. The mask drops the file type
    // bits: 0100640 becomes 0640.
    if (replacing) ::fchmod(fd, old.st_mode & 07777);
    if (!writeNewFile(fd, temp, bytes, result.error)) return result;

    if (keepOld) {
        result.keptAs = keepBeside(path, result.error);
        // An empty name alone is no failure; with an error it means the old file could not be
        // kept, so the replacement is given up.
        if (result.keptAs.empty() && !result.error.empty()) {
            ::unlink(temp.c_str());
            return result;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        result.error = errnoText("cannot replace " + path, errno);
        ::unlink(temp.c_str());
        // The old file is still at its path, so the kept link or copy is no longer needed.
        if (!result.keptAs.empty()) ::unlink(result.keptAs.c_str());
        result.keptAs.clear();
        return result;
    }
    syncFolder(folder);
    result.ok = true;
    return result;
}

}  // namespace orbel
