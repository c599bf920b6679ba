/*
 * Finds packaged files and reads them whole on a worker thread. read() resolves the path before
 * queueing the work, and the worker returns a closure that hands over the bytes; onDisk() only
 * looks for a file.
 */
#include "runtime/assetreader.h"

#include "runtime/background.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The build tree runs from the source tree's files; an installed guide finds
// them in its share folder.
#ifndef ARDEVO_SOURCE_ASSETS
#define ARDEVO_SOURCE_ASSETS ""
#endif

namespace ardevo {

QString AssetReader::onDisk(const QString &path)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList roots = {appDir, appDir + QStringLiteral("/../share/ardevo"),
                               QStringLiteral(ARDEVO_SOURCE_ASSETS)};
    for (const QString &root : roots) {
        // An empty path would make QDir use the working directory.
        if (root.isEmpty())
            continue;
        const QString file = QDir(root).filePath(path);
        if (QFileInfo(file).isFile())
            return QFileInfo(file).absoluteFilePath();
    }
    return {};
}

QString AssetReader::resolve(const QString &path)
{
    // "JSON/x.json" becomes ":/JSON/x.json"; absolute and resource paths stay as they are.
    return QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':')) ? path
                                                                           : QStringLiteral(":/") + path;
}

void AssetReader::read(Background &workers, QObject *context, const QString &path, Done done)
{
    const QString file = resolve(path);
    workers.run(context, [file, done = std::move(done)]() mutable -> Background::Answer {
        // Stays without a value if opening fails, whereas an empty file gives an empty array.
        std::optional<QByteArray> bytes;
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        return [bytes = std::move(bytes), done = std::move(done)] { done(bytes); };
    });
}

} // namespace ardevo
