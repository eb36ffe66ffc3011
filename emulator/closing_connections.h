#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace orbel::boxsim {

// Reply connections a box keeps open after sending until the console has closed its side, so
// that the console ends each connection and the TIME_WAIT that follows sits on the console's
// listening port: the box's own outgoing ports then do not pile up in TIME_WAIT during a long
// firmware upload (one connection per chunk), which would slow the box's every new connection.
class ClosingConnections {
public:
    ClosingConnections() = default;
    ClosingConnections(const ClosingConnections&) = delete;
    ClosingConnections& operator=(const ClosingConnections&) = delete;
    ~ClosingConnections() { closeAll(); }

    // Takes over fd; it is closed once the peer has closed, or after limit at the latest.
    void hold(int fd, std::chrono::milliseconds limit);
    // Closes the connections whose peer has closed and those held past their limit.
    void reap();
    // Closes every held connection at once.
    void closeAll();

private:
    struct Held {
        int fd;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex m_mutex;
    std::vector<Held> m_held;
};

}  // namespace orbel::boxsim
