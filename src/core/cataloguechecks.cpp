/*
 * Compares what the catalogues say with the pages the documents declare and with the packaged
 * files, and gathers a line of text for each disagreement. Sections, lessons, sheets and parts
 * have a pass each, and checkCatalogues joins their lists in that order. The passes share no
 * state, change neither the catalogues nor the model, and reach files solely through the caller's
 * reader. Catalogues::applyTo has to run on the model first, since it counts the lessons' pages
 * under their sections. Lesson lengths come from mp4Seconds, which walks the video's boxes itself.
 */
#include "core/cataloguechecks.h"

#include "core/catalogues.h"
#include "core/contentmodel.h"

#include <QJsonDocument>
#include <QtEndian>
#include <cmath>

namespace ardevo {

namespace {

// Names a section by its place counted from 1, so index 0 reads "section 1".
QString sectionAt(const SectionCatalogue &sections, qsizetype i)
{
    return QStringLiteral("catalogues/sections.json, section %1 (%2)").arg(i + 1).arg(sections.at(i).code);
}

// An element of an SVG drawing by its id; nested names ("b200.bg") count
// for the element they nest under.
bool hasElement(const QByteArray &svg, const QString &id)
{
    // The closing quote or the dot must follow the id at once: "b200" does not answer a search for
    // "b20", while "b200.bg" alone is enough for "b200".
    return svg.contains("id=\"" + id.toUtf8() + "\"") || svg.contains("id=\"" + id.toUtf8() + ".");
}

// Sorts the pages counted under each section by who counted them: the lesson's own catalogue line,
// or a document. A lesson page counted by a document goes to the document side, because its source
// names another file. A section passes when the side that does not suit its kind is empty and the
// other is not.
QStringList checkSections(const Catalogues &c, const ContentModel &model)
{
    QStringList problems;
    const SectionCatalogue &sections = c.sections;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const Section &s = sections.at(i);
        QStringList byDocuments, byLessons;
        for (auto it = model.counted.constBegin(); it != model.counted.constEnd(); ++it) {
            if (it->value != s.key)
                continue;
            const Lesson *lesson = c.lessons.lesson(it.key());
            (lesson && lesson->source.document == it->source.document ? byLessons : byDocuments)
                << it->source.text();
        }
        if (byDocuments.isEmpty() && byLessons.isEmpty())
            problems << sectionAt(sections, i) + QStringLiteral(": no page is counted under %1").arg(s.key);
        else if (s.kind == Section::Kind::Procedure && !byLessons.isEmpty())
            problems << sectionAt(sections, i) +
                            QStringLiteral(": a procedure section counted by lessons (%1)")
                                .arg(byLessons.join(", "));
        else if (s.kind == Section::Kind::Lesson && !byDocuments.isEmpty())
            problems << sectionAt(sections, i) +
                            QStringLiteral(": a lesson section counted by document pages (%1)")
                                .arg(byDocuments.join(", "));
    }
    return problems;
}

// Each test adds its own line, so one lesson can give several. Only a missing video ends its
// checks early, as there is no length left to compare.
QStringList checkLessons(const Catalogues &c, const ContentModel &model, const PackagedFileReader &read)
{
    QStringList problems;
    for (const Lesson &l : c.lessons.lessons()) {
        const QString at = l.source.text() + QStringLiteral(": lesson ") + l.page;
        const qsizetype section = c.sections.indexOfKey(l.section);
        if (section < 0)
            problems << at + QStringLiteral(": counted under %1, which is not one of the usage sections")
                                 .arg(l.section);
        else if (c.sections.at(section).kind != Section::Kind::Lesson)
            problems << at + QStringLiteral(": counted under %1, which is no lesson section").arg(l.section);
        // A page nobody counts gives an empty Declared, so the source is tested before its
        // document is compared. After applyTo, a different document here means that document
        // counted the page and kept its claim.
        const Declared counted = model.counted.value(l.page);
        if (counted.source.isSet() && counted.source.document != l.source.document)
            problems << at + QStringLiteral(
                                 ": counted at %1 as well; a lesson is counted by its catalogue line")
                                 .arg(counted.source.text());
        if (model.row(l.page))
            problems << at + QStringLiteral(": a page row of that name stands at %1")
                                 .arg(model.row(l.page)->source.text());
        const std::optional<QByteArray> video = read(l.file);
        if (!video) {
            problems << at + QStringLiteral(": %1 is missing").arg(l.file);
            continue;
        }
        const std::optional<double> seconds = mp4Seconds(*video);
        const QStringList mss = l.length.split(QLatin1Char(':'));
        // Minutes and seconds: "2:05" is 2 * 60 + 5 = 125. A part that is absent or not a number
        // counts as 0.
        const int said = mss.value(0).toInt() * 60 + mss.value(1).toInt();
        // The catalogue gives whole seconds, so half a second either way passes: for "2:05", 125.4
        // s is accepted and 126 s is not. The extra 1e-6 keeps a difference of exactly 0.5 on the
        // passing side despite rounding.
        if (!seconds)
            problems << at + QStringLiteral(": %1 has no movie header to read its length from").arg(l.file);
        else if (std::abs(*seconds - said) > 0.5 + 1e-6)
            problems << at + QStringLiteral(": the catalogue says %1, %2 runs %3 s")
                                 .arg(l.length, l.file)
                                 .arg(*seconds, 0, 'f', 1);
    }
    return problems;
}

// The menu must be a page row and the viewer must not be one: applyTo hangs the sheet's button on
// the menu's row, and skips a sheet whose menu has none.
QStringList checkSheets(const Catalogues &c, const ContentModel &model, const PackagedFileReader &read)
{
    QStringList problems;
    for (const Sheet &s : c.sheets.sheets()) {
        const QString at = s.source.text() + QStringLiteral(": sheet ") + s.viewer;
        if (!model.row(s.menu))
            problems << at + QStringLiteral(": its menu %1 is no page row").arg(s.menu);
        if (model.row(s.viewer))
            problems << at + QStringLiteral(": a page row of that name stands at %1")
                                 .arg(model.row(s.viewer)->source.text());
        const std::optional<QByteArray> svg = read(s.file);
        if (!svg) {
            problems << at + QStringLiteral(": %1 is missing").arg(s.file);
            continue;
        }
        for (const QString &id :
             {QStringLiteral("container"), QStringLiteral("metric"), s.sheet, QStringLiteral("xout")})
            if (!hasElement(*svg, id))
                problems << at + QStringLiteral(": %1 has no element %2").arg(s.file, id);
        // A turned sheet is drawn a quarter turn clockwise inside its art.
        const bool turned = svg->contains("rotate(90");
        // The two must agree both ways, so an upright entry with turned art is reported just as a
        // turned entry with upright art is.
        if (turned != (s.orientation == Sheet::Orientation::Turned))
            problems << at + (turned ? QStringLiteral(": %1 is drawn turned, the catalogue says upright")
                                     : QStringLiteral(": the catalogue says turned, %1 has no quarter turn"))
                                 .arg(s.file);
    }
    return problems;
}

// Checks each list file, then the drawing that holds its line's models, and last looks for groups
// no choice uses. A missing or malformed list file does not stop the size checks, which need only
// the drawing.
QStringList checkParts(const Catalogues &c, const PackagedFileReader &read)
{
    QStringList problems;
    const PartsCatalogue &parts = c.parts;
    for (const PartsListEntry &l : parts.lists()) {
        const QString at = l.source.text() + QStringLiteral(": ") + l.file;
        const std::optional<QByteArray> json = read(l.file);
        // Text that does not parse gives a null document, which is no array, so broken JSON gets
        // the second message.
        if (!json)
            problems << at + QStringLiteral(" is missing");
        else if (!QJsonDocument::fromJson(*json).isArray())
            problems << at + QStringLiteral(" is not a JSON array of entries");
        const PartsLine *line = parts.line(l.line);
        const std::optional<QByteArray> models =
            line ? read(QStringLiteral("art/%1.svg").arg(line->models)) : std::nullopt;
        // An unknown line and a drawing the package lacks both arrive here as nothing and share
        // one message.
        if (!models) {
            problems << at + QStringLiteral(": the model list of %1 is missing").arg(l.line);
            continue;
        }
        for (const auto &[size, group] : l.sizes)
            if (!hasElement(*models, size))
                problems << at + QStringLiteral(": size %1 is no item of %2").arg(size, line->models);
    }
    for (const PartsGroup &g : parts.groups()) {
        bool used = false;
        for (const PartsChoice &choice : parts.choices())
            used = used || choice.group == g.group;
        if (!used)
            problems << g.source.text() + QStringLiteral(": group %1 is named by no list").arg(g.group);
    }
    return problems;
}

} // namespace

QStringList checkCatalogues(const Catalogues &catalogues, const ContentModel &model,
                            const PackagedFileReader &read)
{
    return checkSections(catalogues, model) + checkLessons(catalogues, model, read) +
           checkSheets(catalogues, model, read) + checkParts(catalogues, read);
}

// Finds "moov" at the top level, then "mvhd" inside it, and divides the duration by the timescale,
// the ticks in a second: 75000 ticks at 600 a second are 125 s.
std::optional<double> mp4Seconds(const QByteArray &mp4)
{
    // Boxes are a 32-bit big-endian size (1: a 64-bit size follows) and a
    // four-letter type; the movie header sits in the movie box.
    auto findBox = [&mp4](qsizetype from, qsizetype to,
                          const char *type) -> std::optional<std::pair<qsizetype, qsizetype>> {
        // Searches one level, from `from` up to but not including `to`, and returns the span of
        // the found box's content without its header. Eight bytes must be left to read a size and
        // a type.
        for (qsizetype at = from; at + 8 <= to;) {
            quint64 size = qFromBigEndian<quint32>(mp4.constData() + at);
            qsizetype header = 8;
            // With fewer than 16 bytes left a size of 1 stays 1 and fails the range check below.
            if (size == 1 && at + 16 <= to) {
                size = qFromBigEndian<quint64>(mp4.constData() + at + 8);
                header = 16;
            } else if (size == 0) {
                // Size 0 means the box runs to the end, here the end of the span being searched.
                size = quint64(to - at);
            }
            // Keeps the walk moving forward and inside the span; without it a bad size could lead
            // to reads past the buffer. It also means the casts to qsizetype below lose nothing.
            if (size < quint64(header) || size > quint64(to - at))
                return std::nullopt;
            if (mp4.mid(at + 4, 4) == type)
                return std::pair{at + header, at + qsizetype(size)};
            at += qsizetype(size);
        }
        return std::nullopt;
    };
    const auto moov = findBox(0, mp4.size(), "moov");
    const auto mvhd = moov ? findBox(moov->first, moov->second, "mvhd") : std::nullopt;
    // The longer layout ends with its 64-bit duration at bytes 24 to 31, hence 32; version 0 is
    // held to the same minimum.
    if (!mvhd || mvhd->second - mvhd->first < 32)
        return std::nullopt;
    const char *h = mp4.constData() + mvhd->first;
    const bool wide = h[0] == 1; // version 1: 64-bit times and duration
    // Version and flags take 4 bytes, then come two times: 4 + 2 * 4 = 12 in version 0, 4 + 2 * 8
    // = 20 in version 1.
    const quint32 timescale = qFromBigEndian<quint32>(h + (wide ? 20 : 12));
    const quint64 duration =
        wide ? qFromBigEndian<quint64>(h + 24) : quint64(qFromBigEndian<quint32>(h + 16));
    if (timescale == 0)
        return std::nullopt;
    return double(duration) / timescale;
}

} // namespace ardevo
