#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace orbel {

class Logger;

// Work of the window that sends many commands to the boxes (an Update, a restore, a routing):
// closing the window asks before it is cut short, and then lets its commands in flight end.
struct LongWork {
    QString subject;  // how the close's question names it: "An Update"
    QString name;     // how the log names it: "the Update"
    std::function<bool()> running;
    // Sends no further command; once the commands in flight have ended, the work shows what
    // was applied and what was not sent (in the log instead when unattended).
    std::function<void(bool unattended)> stop;
    // Calls f (with context) when the work has ended and its outcome is shown.
    std::function<QMetaObject::Connection(QObject* context, std::function<void()> f)> whenEnded;
};

// The window's long works: the one place that knows whether one runs, asks about it and stops
// them all.
class LongWorks {
public:
    void add(LongWork work) { m_works.push_back(std::move(work)); }
    // The first running work; none when nothing runs.
    const LongWork* running() const;
    // Whether the window may close: nothing runs, or nobody is there to ask (unattended), or
    // the operator chose "Stop after the commands in flight" over "Keep working".
    bool mayClose(QWidget* parent, bool unattended) const;
    // Stops every running work after its commands in flight and waits for each to end and show
    // its outcome, at most waitMs in all; what did not end by then is logged.
    void stopAll(Logger& log, int waitMs, bool unattended);

private:
    std::vector<LongWork> m_works;
};

}  // namespace orbel
