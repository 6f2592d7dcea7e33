#include "core/GuiThread.h"

#include "core/ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace ledgerly::GuiThread {

namespace {

void queue(QObject* context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, ThreadHandOff::handedOver<ThreadHandOff::Queue::EventLoop>(std::move(fn)),
                              Qt::QueuedConnection);
}

} // namespace

void async(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "GuiThread::async", "needs a running application");
    queue(app, std::move(fn));
}

void async(QObject* context, std::function<void()> fn)
{
    Q_ASSERT(context);
    queue(context, std::move(fn));
}

void asyncAfter(QDeadlineTimer deadline, std::function<void()> fn)
{
    // The timer must be started on the GUI thread, so hop there first.
    async([deadline, fn = std::move(fn)]() mutable {
        const qint64 remaining = std::max<qint64>(0, deadline.remainingTime());
        QTimer::singleShot(std::chrono::milliseconds(remaining), Qt::PreciseTimer, QCoreApplication::instance(),
                           std::move(fn));
    });
}

} // namespace ledgerly::GuiThread
