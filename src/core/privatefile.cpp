/*
 * Creates a database file and its folder ahead of SQLite and narrows their permissions to the
 * owner.
 */
#include "core/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ardevo {

bool preparePrivateFile(const QString &path)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        // The owner needs the execute bit to enter the folder. A folder that already exists keeps
        // its mode.
        QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner);
    }
    if (!info.exists()) {
        // Opening for writing creates an empty file, which SQLite accepts as a new database.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    for (const QString &f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        if (QFileInfo::exists(f) && QFile::permissions(f) != ownerOnly)
            QFile::setPermissions(f, ownerOnly);
    return true;
}

} // namespace ardevo
