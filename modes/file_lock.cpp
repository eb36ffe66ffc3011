/*
 * Turns flock into a lock with a deadline, held by a movable object that owns one open descriptor.
 * acquire puts the descriptor into m_fd after flock succeeds; the other outcomes leave -1 there
 * and the cause in m_error, so one field tells both whether the lock is held and whether there is
 * something to close. Moving hands the descriptor on and leaves -1 behind, so it is closed once.
 */
#include "modes/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace orbel {

FileLock FileLock::acquire(const std::string& lockPath, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    FileLock lock;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        lock.m_error = "cannot open the lock file " + lockPath + ": " + std::strerror(errno);
        return lock;
    }
    // flock cannot wait with a time-out, so a busy lock is tried again after short pauses that
    // grow a little, up to the deadline.
    const Clock::time_point deadline = Clock::now() + timeout;
    std::chrono::milliseconds pause(2);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.m_fd = fd;
            return lock;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            lock.m_error = "cannot lock " + lockPath + ": " + std::strerror(errno);
            break;
        }
        const Clock::time_point now = Clock::now();
        // Checked after the attempt, so even a timeout of zero tries the lock once.
        if (now >= deadline) {
            lock.m_timedOut = true;
            char waited[32];
            std::snprintf(waited, sizeof waited, "%.1f s", timeout.count() / 1000.0);
            lock.m_error = "another program kept " + lockPath + " locked for " + waited;
            break;
        }
        // The last pause is cut to the time left: with 20 ms to go, a 32 ms pause becomes 20 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        // Pauses run 2, 4, 8, 16, 32 and then 50 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    ::close(fd);
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_error(std::move(other.m_error)),
      m_timedOut(other.m_timedOut) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far must be given up first, or its descriptor would leak and stay
        // locked.
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = std::move(other.m_error);
        m_timedOut = other.m_timedOut;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    // Closing the only descriptor of the open file releases its flock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace orbel
