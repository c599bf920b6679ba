#include "platform/fonts.h"

#include "core/log.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>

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
        // Read where the binary holds it: a font added by name would first
        // be copied whole into memory of its own.
        const QResource resource(dir.filePath(file));
        const int id = resource.compressionAlgorithm() == QResource::NoCompression && resource.data()
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), resource.size()))
                           : QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0)
            qCWarning(diag) << "font could not be registered:" << file;
    }
    // Names the pages ask for, mapped to the packaged faces.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Lucida Sans"), QStringLiteral("DejaVu Sans"));
}

} // namespace ardevo
