// The window's side-by-side box operations: results on the window's thread, one box's
// operations in order, nothing delivered once the tasks are gone.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/box_tasks.h"
#include "page_suites.h"

namespace orbel {

class BoxTasksTest : public QObject {
    Q_OBJECT
private slots:
    void resultsArriveOnTheWindowsThread() {
        BoxTasks tasks;
        QSignalSpy pending(&tasks, &BoxTasks::pendingChanged);
        std::vector<int> results;
        bool onWindowThread = true;
        for (int k = 0; k < 20; ++k) {
            tasks.run<int>(
                "box" + std::to_string(k), [k] { return k * k; },
                [&, this](int square) {
                    onWindowThread = onWindowThread && QThread::currentThread() == thread();
                    results.push_back(square);
                });
        }
        QCOMPARE(tasks.pending(), 20);
        QTRY_COMPARE_WITH_TIMEOUT(tasks.pending(), 0, 10000);
        QCOMPARE(results.size(), size_t(20));
        QVERIFY(onWindowThread);
        QCOMPARE(pending.last().at(0).toInt(), 0);
    }

    // Routes of one receiver given quickly one after the other must reach it in that order,
    // while other receivers' tasks run beside them.
    void tasksOfOneKeyRunInTheOrderGiven() {
        BoxTasks tasks;
        std::mutex lock;
        std::vector<int> order;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        for (int k = 0; k < 30; ++k) {
            const std::string key = k % 3 == 0 ? "rx-a" : "other" + std::to_string(k);
            tasks.run<int>(
                key,
                [&, k, key] {
                    if (key == "rx-a" && running.fetch_add(1) != 0) overlapped = true;
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        if (key == "rx-a") order.push_back(k);
                    }
                    QThread::msleep(2);
                    if (key == "rx-a") running.fetch_sub(1);
                    return k;
                },
                [](int) {});
        }
        QTRY_COMPARE_WITH_TIMEOUT(tasks.pending(), 0, 10000);
        QVERIFY(!overlapped);
        std::vector<int> expected;
        for (int k = 0; k < 30; k += 3) expected.push_back(k);
        QCOMPARE(order, expected);
    }

    void closingStopsTheRunningAndDropsTheWaiting() {
        std::atomic<int> started{0};
        std::atomic<bool> sawStop{false};
        bool delivered = false;
        {
            BoxTasks tasks;
            for (int k = 0; k < BoxTasks::kWidth + 5; ++k) {
                tasks.run<int>(
                    "box" + std::to_string(k),
                    [&] {
                        ++started;
                        // Long work ends once it is asked to: bounded, should the ask not come.
                        for (int wait = 0; wait < 2000 && !tasks.stopRequested(); ++wait) {
                            QThread::msleep(5);
                        }
                        if (tasks.stopRequested()) sawStop = true;
                        return 0;
                    },
                    [&](int) { delivered = true; });
            }
            QTRY_COMPARE_WITH_TIMEOUT(started.load(), int(BoxTasks::kWidth), 10000);
        }
        QVERIFY(sawStop);
        QCOMPARE(started.load(), int(BoxTasks::kWidth));
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
    }

    // A task that does not end when asked holds the close up only as long as the bound: the
    // close names it and goes on; the tasks end with their destruction once it has returned.
    void aCloseWaitsForAStuckTaskOnlyAsLongAsItsBound() {
        std::atomic<bool> started{false};
        std::atomic<bool> letGo{false};
        std::vector<std::string> left;
        {
            BoxTasks tasks;
            tasks.run<int>(
                "stuck",
                [&] {
                    started = true;
                    // Deaf to the stop; bounded, should the test fail.
                    for (int wait = 0; wait < 6000 && !letGo; ++wait) QThread::msleep(5);
                    return 0;
                },
                [](int) {});
            QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
            left = tasks.shutDown(std::chrono::milliseconds(50));
            QVERIFY(tasks.stopRequested());
            letGo = true;
        }
        QCOMPARE(left, std::vector<std::string>{"stuck"});
    }
};

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::BoxTasksTest)
#include "test_box_tasks.moc"
