#include "render/fonts.h"

#include "core/log.h"

#include <QFontDatabase>
#include <QString>

namespace ardevo {

namespace {

// Debian's font packages (fonts-liberation2, fonts-dejavu-core) put them
// here; the app's package depends on both.
const char *const kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};

} // namespace

void registerPackagedFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char *file : kFontFiles) {
        // Added by its path, the font is read where it lies, as pages need it;
        // nothing is copied into the process.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
            qCWarning(diag) << "font could not be registered:" << file;
    }
    // Names the pages ask for, mapped to the packaged faces.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Lucida Sans"), QStringLiteral("DejaVu Sans"));
}

} // namespace ardevo
