#include "platform/background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace ardevo {

namespace {
QThreadPool &pool()
{
    // Two workers: a picture being drawn never holds up the next one asked for.
    static QThreadPool workers;
    static const bool once = [] {
        workers.setMaxThreadCount(2);
        // Work in flight may paint with the application's fonts: it ends
        // while they are still there.
        qAddPostRoutine([] { workers.waitForDone(); });
        return true;
    }();
    Q_UNUSED(once);
    return workers;
}
} // namespace

void Background::run(QObject *context, Work work)
{
    QPointer<QObject> guard(context);
    pool().start([guard, work = std::move(work)] {
        Answer answer = work();
        // Through the application object: only the interface thread can tell
        // whether the context still lives.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, answer = std::move(answer)] {
                if (guard && answer)
                    answer();
            },
            Qt::QueuedConnection);
    });
}

void Background::settle()
{
    pool().waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace ardevo
