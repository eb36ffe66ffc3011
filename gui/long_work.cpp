/*
 * Asks each work's own callback whether it runs, so no running flag is kept here. The close calls
 * mayClose first, then stopAll, which stops the works one by one in the order they were added.
 * Each wait spins a nested event loop, so the window still handles events meanwhile.
 */
#include "gui/long_work.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "gui/message_dialogs.h"
#include "log/logger.h"

namespace orbel {

const LongWork* LongWorks::running() const {
    for (const LongWork& work : m_works) {
        if (work.running()) return &work;
    }
    return nullptr;
}

bool LongWorks::mayClose(QWidget* parent, bool unattended) const {
    const LongWork* work = running();
    if (work == nullptr || unattended) return true;
    return askQuestion(parent,
                       work->subject +
                           " is sending commands to the boxes. Closing the window stops it: the "
                           "commands in flight are completed, the others are not sent.",
                       "Stop after the commands in flight", "Keep working");
}

void LongWorks::stopAll(Logger& log, int waitMs, bool unattended) {
    // One deadline for all works: with 5000 ms, a first work that takes 3000 leaves the next 2000.
    const QDeadlineTimer deadline(waitMs);
    for (const LongWork& work : m_works) {
        if (!work.running()) continue;
        QEventLoop waiting;
        // Connected before stop(): a work ending inside that call quits a loop not yet started,
        // which has no effect, so running() is checked again before exec().
        const QMetaObject::Connection ended =
            work.whenEnded(&waiting, [&waiting] { waiting.quit(); });
        QTimer::singleShot(deadline.remainingTime(), &waiting, &QEventLoop::quit);
        work.stop(unattended);
        // Once it has been told: no command starts after this line.
        log.info("the window closes: %s stops after its commands in flight\n",
                 work.name.toUtf8().constData());
        // Its outcome (what was applied, what was not sent) is shown before the window goes.
        if (work.running()) waiting.exec();
        QObject::disconnect(ended);
        if (work.running()) {
            log.warning("%s's commands in flight did not end within %d ms\n",
                        work.name.toUtf8().constData(), waitMs);
        }
    }
}

}  // namespace orbel
