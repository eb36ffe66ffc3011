/*
 * Reads batches of boxes on a background thread and brings each result to the reader's own thread
 * through a locked queue. reap is posted after runSideBySide returns and runs last, joining the
 * thread and starting a batch kept in m_next. m_running and m_next need no lock because only the
 * reader's own thread uses them.
 */
#include "gui/status_reader.h"

#include <QMetaObject>

#include "modes/side_by_side.h"

namespace orbel {

StatusReader::StatusReader(DeviceClient& client, QObject* parent)
    : QObject(parent), m_client(client) {}

StatusReader::~StatusReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void StatusReader::read(std::vector<StatusTarget> targets) {
    if (m_running) {
        m_next = std::move(targets);
        m_stop = true;
        return;
    }
    start(std::move(targets));
}

void StatusReader::cancel() {
    m_next.reset();
    m_stop = true;
}

void StatusReader::start(std::vector<StatusTarget> targets) {
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, targets = std::move(targets)] {
        runSideBySide(targets.size(), kWidth, [&](size_t k) {
            if (m_stop) return;
            const StatusTarget& box = targets[k];
            const StatusReading state = readStatusOf(m_client, box.ip, box.kind, &m_stop);
            const Mac mac = box.mac;
            post([this, mac, state] { emit boxRead(mac, state); });
        });
        // Copied now, so a cancel() that comes after the batch has ended does not mark it as cut
        // short.
        const bool cancelled = m_stop;
        post([this, cancelled] { reap(cancelled); });
    });
}

void StatusReader::post(std::function<void()> delivery) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
    }
    // Dropped with the reader if it is gone by the time the window's thread gets to it.
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void StatusReader::deliver() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping lets the deliveries run without the lock, so reading threads can go on posting.
        ready.swap(m_deliveries);
    }
    for (const auto& delivery : ready) delivery();
}

void StatusReader::reap(bool cancelled) {
    // Must come before start(): assigning to a std::thread that is still joinable ends the
    // program.
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    if (m_next) {
        std::vector<StatusTarget> next = std::move(*m_next);
        m_next.reset();
        emit finished(true);
        start(std::move(next));
        return;
    }
    emit finished(cancelled);
}

}  // namespace orbel
