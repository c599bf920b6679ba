/*
 * Reads a file on a Background worker and passes its bytes to the caller's function inside the
 * answer that the work returns.
 */
#include "platform/assetreader.h"

#include "platform/background.h"

#include <QDir>
#include <QFile>

namespace ardevo {

QString AssetReader::resolve(const QString &path)
{
    return QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':')) ? path
                                                                           : QStringLiteral(":/") + path;
}

void AssetReader::read(QObject *context, const QString &path, Done done)
{
    const QString file = resolve(path);
    Background::run(context, [file, done = std::move(done)]() mutable -> Background::Answer {
        // Stays empty when the file cannot be opened; a file of no bytes gives an engaged optional
        // holding an empty array.
        std::optional<QByteArray> bytes;
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        return [bytes = std::move(bytes), done = std::move(done)] { done(bytes); };
    });
}

} // namespace ardevo
