/*
 * Posts calls to the application object as queued invocations and keeps one count of those not yet
 * run.
 */
#include "platform/event_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::detail {

namespace {
int gPending = 0;
}

void postToLoop(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        qFatal("platform: a queued call needs a QCoreApplication");
    ++gPending;
    QMetaObject::invokeMethod(
        app,
        [call = std::move(call)] {
            // Decremented before the call runs, so pendingPosts() inside it no longer counts it.
            --gPending;
            call();
        },
        Qt::QueuedConnection);
}

int pendingPosts()
{
    return gPending;
}

}  // namespace platform::detail
