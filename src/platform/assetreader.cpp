#include "platform/assetreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace ardevo {

namespace {
QThreadPool &pool()
{
    static QThreadPool readers;
    readers.setMaxThreadCount(2);
    return readers;
}
} // namespace

QString AssetReader::resolve(const QString &path)
{
    return QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':')) ? path
                                                                           : QStringLiteral(":/") + path;
}

void AssetReader::read(QObject *context, const QString &path, Done done)
{
    QPointer<QObject> guard(context);
    const QString file = resolve(path);
    pool().start([guard, file, done = std::move(done)]() mutable {
        std::optional<QByteArray> bytes;
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        // The answer goes through the application object: the context may be
        // gone by the time it arrives, which only the interface thread can tell.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, bytes = std::move(bytes), done = std::move(done)]() {
                if (guard)
                    done(bytes);
            },
            Qt::QueuedConnection);
    });
}

void AssetReader::settle()
{
    pool().waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace ardevo
