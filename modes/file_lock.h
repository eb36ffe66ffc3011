#pragma once

#include <chrono>
#include <string>

namespace orbel {

// An exclusive advisory lock (flock) on a lock file, held until the object goes away. Programs
// that change the same file take the same lock around their whole read, change and write. The
// lock file is never removed: removing it would let two holders lock two different files.
class FileLock {
public:
    // Takes the lock on lockPath, creating the file when missing, and waits at most timeout
    // while another holder has it. Check the result with operator bool and error().
    static FileLock acquire(const std::string& lockPath, std::chrono::milliseconds timeout);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Whether the lock is held.
    explicit operator bool() const { return m_fd >= 0; }
    // Why the lock is not held, in the operator's words.
    const std::string& error() const { return m_error; }
    // Whether it is not held because another holder kept it past the timeout.
    bool timedOut() const { return m_timedOut; }

private:
    FileLock() = default;
    void release();

    int m_fd = -1;
    std::string m_error;
    bool m_timedOut = false;
};

}  // namespace orbel
