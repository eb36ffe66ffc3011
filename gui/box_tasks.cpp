#include "gui/box_tasks.h"

#include <QMetaObject>

namespace orbel {

BoxTasks::BoxTasks(QObject* parent) : QObject(parent) {
    for (int k = 0; k < kWidth; ++k) m_threads.emplace_back([this] { runJobs(); });
}

BoxTasks::~BoxTasks() { shutDown(); }

std::vector<std::string> BoxTasks::shutDown(std::chrono::milliseconds bound) {
    // The waiting tasks are dropped before the running ones are told to stop, so that none of
    // them starts in the meantime.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_quit = true;
    m_waiting.clear();
    m_stop = true;
    m_wake.notify_all();
    const auto ended = [this] { return m_busy.empty(); };
    if (bound == std::chrono::milliseconds::max()) {
        m_idle.wait(lock, ended);
    } else {
        m_idle.wait_for(lock, bound, ended);
    }
    if (!ended()) return {m_busy.begin(), m_busy.end()};
    lock.unlock();
    // Every thread is on its way out: none has a task left.
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
    return {};
}

void BoxTasks::enqueue(std::string key, std::function<void()> work) {
    ++m_pending;
    emit pendingChanged(m_pending);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted down by a delivery of its own, after the task's result has been delivered.
        m_waiting.push_back({std::move(key), [this, work = std::move(work)] {
                                 work();
                                 post([this] {
                                     --m_pending;
                                     emit pendingChanged(m_pending);
                                 });
                             }});
    }
    m_wake.notify_one();
}

bool BoxTasks::takeJob(Job& job) {
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (!it->key.empty() && m_runningKeys.count(it->key) != 0) continue;
        // A job behind a waiting one of the same key must not overtake it.
        bool behind = false;
        for (auto before = m_waiting.begin(); before != it; ++before) {
            if (!it->key.empty() && before->key == it->key) behind = true;
        }
        if (behind) continue;
        job = std::move(*it);
        m_waiting.erase(it);
        if (!job.key.empty()) m_runningKeys.insert(job.key);
        return true;
    }
    return false;
}

void BoxTasks::runJobs() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || takeJob(job); });
            if (m_quit) return;
            m_busy.insert(job.key);
        }
        job.work();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!job.key.empty()) m_runningKeys.erase(job.key);
            m_busy.erase(m_busy.find(job.key));
        }
        m_idle.notify_all();
        // A job of the same key may be waiting for this one.
        m_wake.notify_all();
    }
}

void BoxTasks::post(std::function<void()> delivery) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
    }
    // Dropped with the tasks if they are gone by the time the window's thread gets to it.
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void BoxTasks::deliver() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ready.swap(m_deliveries);
    }
    for (auto& delivery : ready) delivery();
}

}  // namespace orbel
