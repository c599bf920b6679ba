/*
 * Looks for a module's library in a fixed order of folders, loads it and returns the address of
 * the symbol asked for. The program's own folder comes first, then the configured one, then those
 * added by addSearchPath(), which must be called before entry() to count.
 */
#include "runtime/modules.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#ifndef ARDEVO_MODULE_RELDIR
#define ARDEVO_MODULE_RELDIR ""
#endif

namespace ardevo::modules {

namespace {
QStringList &extraFolders()
{
    // Made on first use, so it is ready whenever addSearchPath() is called.
    static QStringList folders;
    return folders;
}
} // namespace

void addSearchPath(const QString &folder)
{
    extraFolders() << folder;
}

void *entry(const char *name, const char *symbol)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    QStringList folders{appDir};
    if (!QStringLiteral(ARDEVO_MODULE_RELDIR).isEmpty())
        folders << QDir::cleanPath(appDir + QLatin1Char('/') + QStringLiteral(ARDEVO_MODULE_RELDIR));
    folders << extraFolders();
    const QString file = QStringLiteral("lib%1.so").arg(QLatin1String(name));
    QStringList tried;
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo::exists(path))
            continue;
        // Destroying a QLibrary does not unload it, so the address stays valid after return.
        QLibrary module(path);
        if (void *found = reinterpret_cast<void *>(module.resolve(symbol)))
            return found;
        // A file that fails is noted and the next folder is tried.
        tried << path + QStringLiteral(": ") + module.errorString();
    }
    qCWarning(diag).noquote() << "module" << file << "cannot be loaded:"
                              << (tried.isEmpty() ? QStringLiteral("not in ") + folders.join(QStringLiteral(", "))
                                                  : tried.join(QStringLiteral("; ")));
    return nullptr;
}

} // namespace ardevo::modules
