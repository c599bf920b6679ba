/*
 * Builds the checked list of reference sheets from a catalogue file and finds a sheet by its
 * viewer name. The public loaders delegate to CatalogueFile, a friend and so able to reach the
 * private from, which holds the rules for an entry. The first entry that breaks a rule ends the
 * load with its source position in why.
 */
#include "core/sheetcatalogue.h"

#include "core/cataloguefile.h"

#include <QRegularExpression>
#include <QSet>

namespace ardevo {

// "art/Gastable.svg" gives "Gastable.svg" after the last slash, then "Gastable" once four
// characters are cut. The name must have at least four characters, which fileShape ensures for
// loaded sheets.
QString Sheet::symbol() const
{
    return file.section(QLatin1Char('/'), -1).chopped(4);
}

std::optional<SheetCatalogue> SheetCatalogue::from(const CatalogueFile &file, QString *why)
{
    static const QRegularExpression fileShape(QStringLiteral("^art/[A-Za-z0-9_]+\\.svg$"));
    SheetCatalogue catalogue;
    QSet<QString> viewers, buttons;
    const QJsonArray entries = file.entries(QStringLiteral("sheets"));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject o = entries[i].toObject();
        const QJsonObject opener = o.value(QLatin1String("opener")).toObject();
        const QJsonObject out = o.value(QLatin1String("standsOut")).toObject();
        const QString orientation = o.value(QLatin1String("orientation")).toString();
        Sheet s;
        s.viewer = o.value(QLatin1String("viewer")).toString();
        s.file = o.value(QLatin1String("file")).toString();
        s.sheet = o.value(QLatin1String("sheet")).toString();
        // Any word but "turned" becomes Upright for the moment; the check on the raw string below
        // refuses the unknown ones.
        s.orientation =
            orientation == QLatin1String("turned") ? Sheet::Orientation::Turned : Sheet::Orientation::Upright;
        s.menu = opener.value(QLatin1String("page")).toString();
        s.button = opener.value(QLatin1String("button")).toString();
        // A missing or non-numeric edge reads as -1, so the single test for values below 0 catches
        // it along with real negatives, while an explicit 0 passes.
        s.right = out.value(QLatin1String("right")).toDouble(-1);
        s.top = out.value(QLatin1String("top")).toDouble(-1);
        s.left = out.value(QLatin1String("left")).toDouble(-1);
        s.bottom = out.value(QLatin1String("bottom")).toDouble(-1);
        // toInt also falls back to -1 for a number with a fraction, so 29.5 is refused like a
        // missing rate.
        s.closeRate = o.value(QLatin1String("closeRate")).toInt(-1);
        // Set before any check runs, because fail puts this position at the head of its message.
        s.source = file.at(QStringLiteral("sheets"), i);
        auto fail = [&](const QString &what) {
            *why = s.source.text() + QStringLiteral(": sheet %1: ").arg(s.viewer) + what;
            return std::nullopt;
        };
        if (s.viewer.isEmpty() || s.sheet.isEmpty() || s.menu.isEmpty() || s.button.isEmpty())
            return fail(QStringLiteral("needs a viewer, a sheet and an opener (page and button)"));
        if (!fileShape.match(s.file).hasMatch())
            return fail(QStringLiteral("file \"%1\" is not art/NAME.svg").arg(s.file));
        if (orientation != QLatin1String("upright") && orientation != QLatin1String("turned"))
            return fail(QStringLiteral("orientation is neither upright nor turned"));
        if (s.right < 0 || s.top < 0 || s.left < 0 || s.bottom < 0)
            return fail(QStringLiteral("standsOut needs right, top, left and bottom, none below 0"));
        if (s.closeRate < 0)
            return fail(QStringLiteral("closeRate must be a rate, or 0 to leave the rate as it is"));
        // An opener is the page and button together, so two pages may use the same button name.
        // Sheets may also share an art file.
        if (viewers.contains(s.viewer) || buttons.contains(s.menu + QLatin1Char('/') + s.button))
            return fail(QStringLiteral("viewer or opener given twice"));
        viewers.insert(s.viewer);
        buttons.insert(s.menu + QLatin1Char('/') + s.button);
        catalogue.m_sheets << s;
    }
    // An empty list gets through here as an empty catalogue, unlike in SectionCatalogue.
    return catalogue;
}

std::optional<SheetCatalogue> SheetCatalogue::fromJson(const QByteArray &json, QString *why,
                                                       const QString &name)
{
    return CatalogueFile::parseAs<SheetCatalogue>(json, name, why);
}

std::optional<SheetCatalogue> SheetCatalogue::read(const QString &path, QString *why)
{
    return CatalogueFile::readAs<SheetCatalogue>(path, why);
}

const SheetCatalogue &SheetCatalogue::packaged()
{
    return CatalogueFile::packagedAs<SheetCatalogue>(QStringLiteral("sheets.json"), "reference sheets:");
}

// The pointer refers into this catalogue's own list, so it must not outlive the catalogue. Viewer
// names match exactly, case included, and callers must handle null for an unknown one.
const Sheet *SheetCatalogue::sheet(const QString &viewer) const
{
    for (const Sheet &s : m_sheets)
        if (s.viewer == viewer)
            return &s;
    return nullptr;
}

} // namespace ardevo
