#pragma once
// Waiting on what runs beside the event loop (media decoding, a worker):
// the loop turns until the condition holds, bounded, so a broken backend
// fails the test instead of hanging it. Nothing is slept away.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

inline bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}
