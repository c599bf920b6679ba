#include "runtime/background.h"

#include <QCoreApplication>
#include <QPointer>

namespace ardevo {

Background::Background()
{
    // Two workers: a picture being drawn never holds up the next one asked for.
    m_workers.setMaxThreadCount(2);
}

Background::~Background()
{
    // Work in flight may paint with the application's fonts: it ends while
    // they are still there.
    m_workers.waitForDone();
}

void Background::run(QObject *context, Work work)
{
    QPointer<QObject> guard(context);
    m_workers.start([guard, work = std::move(work)] {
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
    m_workers.waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace ardevo
