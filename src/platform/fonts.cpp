#include "platform/fonts.h"

#include "platform/log.h"

#include <QDir>
#include <QFontDatabase>

namespace ardevo {

void registerPackagedFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QDir dir(QStringLiteral(":/fonts"));
    const auto files = dir.entryList({QStringLiteral("*.ttf")}, QDir::Files);
    if (files.isEmpty())
        qCWarning(diag) << "no packaged fonts found";
    for (const QString &file : files) {
        if (QFontDatabase::addApplicationFont(dir.filePath(file)) < 0)
            qCWarning(diag) << "font could not be registered:" << file;
    }
    // Names the pages ask for, mapped to the packaged faces.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Lucida Sans"), QStringLiteral("DejaVu Sans"));
}

} // namespace ardevo
