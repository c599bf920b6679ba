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
    workers.setMaxThreadCount(2);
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
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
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
