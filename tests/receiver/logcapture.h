/*
 * Takes over Qt's message handler for the object's lifetime and puts the former one back at the
 * end. The handler is a plain function without an object, so its state is static: only one capture
 * may live at a time.
 */
#pragma once
// Collects what is logged while it lives (from any thread) and passes it on.
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace ardevo::test {

class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList captured() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            // Released before the message goes on, so a former handler that logs again does not
            // deadlock.
            QMutexLocker lock(&mutex());
            lines() << message;
        }
        previous()(type, context, message);
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

} // namespace ardevo::test
