/*
 * Turns the lesson array of a catalogue file into checked Lesson records. The public entry points
 * hand their source to CatalogueFile, which is a friend so that it can reach from(), where the
 * checks are. Entries are taken in file order and the first faulty one rejects the whole
 * catalogue, so a caller gets either a complete list or nothing.
 */
#include "core/lessoncatalogue.h"

#include "core/cataloguefile.h"

#include <QRegularExpression>
#include <QSet>

namespace ardevo {

std::optional<LessonCatalogue> LessonCatalogue::from(const CatalogueFile &file, QString *why)
{
    // Minutes may have any number of digits, seconds exactly two below 60: "3:07" and "12:30"
    // pass, "3:7" and "3:60" do not.
    static const QRegularExpression lengthShape(QStringLiteral("^[0-9]+:[0-5][0-9]$"));
    static const QRegularExpression fileShape(QStringLiteral("^video/[A-Za-z0-9_.-]+\\.mp4$"));
    LessonCatalogue catalogue;
    QSet<QString> pages, buttons;
    const QJsonArray entries = file.entries(QStringLiteral("lessons"));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject o = entries[i].toObject();
        const QJsonObject opener = o.value(QLatin1String("opener")).toObject();
        Lesson l{
            o.value(QLatin1String("page")).toString(),        o.value(QLatin1String("file")).toString(),
            o.value(QLatin1String("teaches")).toString(),     o.value(QLatin1String("length")).toString(),
            o.value(QLatin1String("section")).toString(),     opener.value(QLatin1String("page")).toString(),
            opener.value(QLatin1String("button")).toString(), file.at(QStringLiteral("lessons"), i)};
        // Reads `l` by reference, so the message names the entry now being checked; `why` must not
        // be null.
        auto fail = [&](const QString &what) {
            *why = l.source.text() + QStringLiteral(": lesson %1: ").arg(l.page) + what;
            return std::nullopt;
        };
        if (l.page.isEmpty() || l.section.isEmpty() || l.menu.isEmpty() || l.button.isEmpty())
            return fail(QStringLiteral("needs a page, a section and an opener (page and button)"));
        if (!fileShape.match(l.file).hasMatch())
            return fail(QStringLiteral("file \"%1\" is not video/NAME.mp4").arg(l.file));
        if (!lengthShape.match(l.length).hasMatch())
            return fail(QStringLiteral("length \"%1\" is not m:ss").arg(l.length));
        if (l.teaches.trimmed().isEmpty())
            return fail(QStringLiteral("says nothing of what it teaches"));
        // An opener is the page and button together: the same button name may recur on another
        // page, but one button cannot open two lessons.
        if (pages.contains(l.page) || buttons.contains(l.menu + QLatin1Char('/') + l.button))
            return fail(QStringLiteral("page or opener given twice"));
        pages.insert(l.page);
        buttons.insert(l.menu + QLatin1Char('/') + l.button);
        catalogue.m_lessons << l;
    }
    return catalogue;
}

std::optional<LessonCatalogue> LessonCatalogue::fromJson(const QByteArray &json, QString *why,
                                                         const QString &name)
{
    return CatalogueFile::parseAs<LessonCatalogue>(json, name, why);
}

std::optional<LessonCatalogue> LessonCatalogue::read(const QString &path, QString *why)
{
    return CatalogueFile::readAs<LessonCatalogue>(path, why);
}

const LessonCatalogue &LessonCatalogue::packaged()
{
    return CatalogueFile::packagedAs<LessonCatalogue>(QStringLiteral("lessons.json"), "how-to lessons:");
}

// The pointer goes into this catalogue's own list, so it must not outlive the catalogue; null
// means no lesson has that page.
const Lesson *LessonCatalogue::lesson(const QString &page) const
{
    for (const Lesson &l : m_lessons)
        if (l.page == page)
            return &l;
    return nullptr;
}

} // namespace ardevo
