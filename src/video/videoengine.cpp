#include "video/videoengine.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#ifndef ARDEVO_VIDEO_MODULE_RELDIR
#define ARDEVO_VIDEO_MODULE_RELDIR ""
#endif

namespace ardevo {

namespace {

QStringList &extraFolders()
{
    static QStringList folders;
    return folders;
}

VideoEngine *load()
{
    // Only folders of the installation itself: beside the program (the build
    // tree) and its library folder, never the working directory or a search
    // path someone else controls.
    const QString appDir = QCoreApplication::applicationDirPath();
    QStringList folders{appDir};
    if (!QStringLiteral(ARDEVO_VIDEO_MODULE_RELDIR).isEmpty())
        folders << QDir::cleanPath(appDir + QLatin1Char('/') + QStringLiteral(ARDEVO_VIDEO_MODULE_RELDIR));
    folders << extraFolders();
    QStringList tried;
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(QStringLiteral("libardevo_videoengine.so"));
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: players and video items made by it live until the end.
        QLibrary module(path);
        auto *entry = reinterpret_cast<ArdevoVideoEngineEntry *>(module.resolve("ardevo_video_engine"));
        if (entry)
            return entry();
        tried << path + QStringLiteral(": ") + module.errorString();
    }
    qCWarning(diag) << "video: the player module cannot be loaded; videos do not play."
                    << (tried.isEmpty() ? QStringLiteral("Looked in ") + folders.join(QStringLiteral(", "))
                                        : tried.join(QStringLiteral("; ")));
    return nullptr;
}

} // namespace

VideoEngine *VideoEngine::instance()
{
    static VideoEngine *engine = load();
    return engine;
}

void VideoEngine::addSearchPath(const QString &folder)
{
    extraFolders() << folder;
}

} // namespace ardevo
