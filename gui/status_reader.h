#pragma once

#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/status_reading.h"
#include "protocol/address.h"
#include "protocol/command_types.h"

namespace orbel {

class DeviceClient;

// A box whose state is to be read: where it answers and what kind it is.
struct StatusTarget {
    Mac mac;
    Ipv4 ip;
    BoxKind kind = BoxKind::Rx;
};

// Reads the state of many boxes in the background, several boxes at once, so that the window
// fills its status columns while it keeps responding. Each box's state comes back as boxRead on
// the window's thread as soon as it is read. One read runs at a time; asking for another while
// one runs replaces what is still to be read.
class StatusReader : public QObject {
    Q_OBJECT
public:
    // How many boxes are read at once.
    static constexpr int kWidth = 16;

    explicit StatusReader(DeviceClient& client, QObject* parent = nullptr);
    // Stops reading: no box is started after this, and the readings under way are waited for.
    ~StatusReader() override;

    // Reads the state of every box of targets, after the read now running (if any) stops.
    void read(std::vector<StatusTarget> targets);
    // Starts no further box; what is under way ends on its own and is still reported.
    void cancel();
    // True from read() until finished is emitted.
    bool running() const { return m_running; }

signals:
    // One box has been read (answered false: it did not answer).
    void boxRead(orbel::Mac mac, orbel::StatusReading state);
    // The read has ended; cancelled says it was cut short.
    void finished(bool cancelled);

private:
    void start(std::vector<StatusTarget> targets);
    // Called on the window's thread when the reading thread has ended.
    void reap(bool cancelled);
    // Called on a reading thread: has delivery run on the window's thread. The hand-over goes
    // through the reader's own lock, so that the thread checker sees it too.
    void post(std::function<void()> delivery);
    // Runs the deliveries posted so far, on the window's thread.
    Q_INVOKABLE void deliver();

    DeviceClient& m_client;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_deliveries;  // guarded by m_mutex
    std::atomic<bool> m_stop{false};
    bool m_running = false;
    std::optional<std::vector<StatusTarget>> m_next;  // asked for while a read was running
    std::thread m_thread;
};

}  // namespace orbel
