#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orbel {

// Runs the window's short box operations (a route, an identify, a reboot, a reading, a backup)
// off the window's thread, several side by side, beside the scans and Updates of the console's
// worker. A task's result and progress reach the window's thread through post(); nothing of a
// task is delivered once the BoxTasks is gone. Tasks with the same key run one after another in
// the order they were given, so two routes of one Rx never overtake each other.
class BoxTasks : public QObject {
    Q_OBJECT
public:
    // How many tasks run at once; the rest wait their turn.
    static constexpr int kWidth = 8;

    explicit BoxTasks(QObject* parent = nullptr);
    // shutDown() without a bound: by then the console has stopped sending, so every task ends.
    ~BoxTasks() override;
    // Asks the running tasks to stop (stopRequested), drops the waiting ones and waits for the
    // running ones to end, at most `bound`; no task starts after it. The window closes this way
    // before the console is interrupted, so that an identify still sets the display mode back.
    // The keys of the tasks still running when the bound passed (a task without a key as ""):
    // they end once the console stops sending, and the destructor waits for them.
    std::vector<std::string> shutDown(
        std::chrono::milliseconds bound = std::chrono::milliseconds::max());

    // Runs work on a task thread, then done(result) on the window's thread. work should end soon
    // once stopRequested() is true.
    template <typename R>
    void run(std::string key, std::function<R()> work, std::function<void(R)> done) {
        enqueue(std::move(key), [this, work = std::move(work), done = std::move(done)]() mutable {
            R result = work();
            post([done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            });
        });
    }
    // Called from a task: has delivery run on the window's thread (progress, a partial result).
    void post(std::function<void()> delivery);
    // True once the window is closing: tasks end at their next request boundary.
    bool stopRequested() const { return m_stop; }
    const std::atomic<bool>& stopFlag() const { return m_stop; }
    // Tasks given and not yet delivered, on the window's thread.
    int pending() const { return m_pending; }

signals:
    // The number of tasks given and not yet delivered changed (0: all is done).
    void pendingChanged(int count);

private:
    struct Job {
        std::string key;
        std::function<void()> work;
    };
    void enqueue(std::string key, std::function<void()> work);
    void runJobs();
    // Takes the first waiting job whose key is not running; false when there is none.
    bool takeJob(Job& job);
    Q_INVOKABLE void deliver();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_waiting;                       // guarded by m_mutex
    std::set<std::string> m_runningKeys;             // guarded by m_mutex
    std::multiset<std::string> m_busy;               // every running task's key; by m_mutex
    std::condition_variable m_idle;                  // a running task ended
    std::deque<std::function<void()>> m_deliveries;  // guarded by m_mutex
    bool m_quit = false;                             // guarded by m_mutex
    std::atomic<bool> m_stop{false};
    int m_pending = 0;
    std::vector<std::thread> m_threads;  // last: they start once everything above is in place
};

}  // namespace orbel
