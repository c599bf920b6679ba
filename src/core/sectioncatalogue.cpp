/*
 * Turns a JSON list of usage sections into a checked, ordered catalogue and answers lookups on it.
 * Loading a file hands its bytes to fromJson, which stops at the first bad entry, so a caller gets
 * either a whole catalogue or a reason in why. The packaged catalogue goes through the same checks
 * once and is then shared. Lookups scan the list in file order, and toJson writes a different
 * shape from the one fromJson reads.
 */
#include "core/sectioncatalogue.h"

#include "core/log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace ardevo {

namespace {

// Matching is exact, so "Lesson" gives nothing, and fromJson refuses the entry instead of falling
// back to a default kind.
std::optional<Section::Kind> kindOf(const QString &name)
{
    if (name == QLatin1String("procedure"))
        return Section::Kind::Procedure;
    if (name == QLatin1String("lesson"))
        return Section::Kind::Lesson;
    return std::nullopt;
}

} // namespace

// The inverse of kindOf: the two must agree on the words when a kind is added.
QString SectionCatalogue::kindName(Section::Kind kind)
{
    return kind == Section::Kind::Lesson ? QStringLiteral("lesson") : QStringLiteral("procedure");
}

// why must point to a string, since each failure writes through it unchecked; success leaves it
// untouched.
std::optional<SectionCatalogue> SectionCatalogue::fromJson(const QByteArray &json, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = error.errorString();
        return std::nullopt;
    }
    // A top level that is not an object reads as an empty one here, so it ends in the refusal
    // below.
    const QJsonValue list = doc.object().value(QLatin1String("sections"));
    if (!list.isArray()) {
        *why = QStringLiteral("no \"sections\" array");
        return std::nullopt;
    }
    // Codes and keys travel in reports, JSON and SQL column names: plain
    // letters and digits keep all of them safe to write without quoting.
    static const QRegularExpression codeShape(QStringLiteral("^[A-Za-z][A-Za-z0-9]{0,15}$"));
    // Unlike a code, a key may start with a digit and hold an underscore: "SFS9_" passes here but
    // would fail codeShape.
    static const QRegularExpression keyShape(QStringLiteral("^[A-Za-z0-9_]{1,16}$"));
    static const QRegularExpression colourShape(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    SectionCatalogue catalogue;
    QSet<QString> codes, keys;
    const QJsonArray array = list.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // An entry that is not an object becomes an empty one, and missing or non-string fields
        // become empty strings, so the checks below catch them without separate type tests.
        const QJsonObject o = array[i].toObject();
        Section s;
        s.code = o.value(QLatin1String("code")).toString();
        s.key = o.value(QLatin1String("key")).toString();
        s.title = o.value(QLatin1String("title")).toString();
        s.colour = o.value(QLatin1String("colour")).toString();
        const auto kind = kindOf(o.value(QLatin1String("kind")).toString());
        // Messages count from one: the entry at i = 1 is reported as "section 2: ".
        const QString where = QStringLiteral("section %1: ").arg(i + 1);
        if (!codeShape.match(s.code).hasMatch()) {
            *why = where + QStringLiteral("code \"%1\" is not letters and digits").arg(s.code);
            return std::nullopt;
        }
        if (!keyShape.match(s.key).hasMatch()) {
            *why = where + QStringLiteral("key \"%1\" is not letters, digits and _").arg(s.key);
            return std::nullopt;
        }
        if (!kind) {
            *why = where + QStringLiteral("kind is neither procedure nor lesson");
            return std::nullopt;
        }
        s.kind = *kind;
        // Trimming serves the test only; the title is stored with its spaces as written.
        if (s.title.trimmed().isEmpty()) {
            *why = where + QStringLiteral("no title");
            return std::nullopt;
        }
        if (!colourShape.match(s.colour).hasMatch()) {
            *why = where + QStringLiteral("colour \"%1\" is not #rrggbb").arg(s.colour);
            return std::nullopt;
        }
        // Column names fold case in SQL; two codes that differ only in case
        // would land in one column.
        if (codes.contains(s.code.toLower()) || keys.contains(s.key)) {
            *why = where + QStringLiteral("code or key given twice");
            return std::nullopt;
        }
        // Only the set holds the lower-cased code; the section keeps its own case. After "SFS9", a
        // later "sfs9" is refused, while keys are compared as written.
        codes.insert(s.code.toLower());
        keys.insert(s.key);
        catalogue.m_sections.append(s);
    }
    if (catalogue.m_sections.isEmpty()) {
        *why = QStringLiteral("no sections");
        return std::nullopt;
    }
    return catalogue;
}

std::optional<SectionCatalogue> SectionCatalogue::read(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    auto catalogue = fromJson(file.readAll(), why);
    // Puts the path before the reason, as in "PATH: section 2: no title".
    if (!catalogue)
        *why = QStringLiteral("%1: %2").arg(path, *why);
    return catalogue;
}

const SectionCatalogue &SectionCatalogue::packaged()
{
    // Initialised on the first call, once even if threads race for it. A failed read is not tried
    // again: the empty catalogue stays for the life of the process.
    static const SectionCatalogue catalogue = [] {
        QString why;
        if (auto c = read(QStringLiteral(":/catalogues/sections.json"), &why))
            return *c;
        qCWarning(diag) << "usage sections:" << why;
        return SectionCatalogue();
    }();
    return catalogue;
}

// Case counts here, although fromJson folds it to find duplicates: "sfs9" does not find "SFS9".
qsizetype SectionCatalogue::indexOfCode(QStringView code) const
{
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].code == code)
            return i;
    return -1;
}

qsizetype SectionCatalogue::indexOfKey(QStringView key) const
{
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].key == key)
            return i;
    return -1;
}

// Keeps catalogue order, so position i here is the same section as at(i) and as index i from
// indexOfKey.
QStringList SectionCatalogue::keys() const
{
    QStringList list;
    for (const Section &s : m_sections)
        list << s.key;
    return list;
}

QStringList SectionCatalogue::codes() const
{
    QStringList list;
    for (const Section &s : m_sections)
        list << s.code;
    return list;
}

// Writes a bare array without the keys, so fromJson would not accept this output.
QByteArray SectionCatalogue::toJson() const
{
    QJsonArray array;
    for (const Section &s : m_sections)
        array.append(QJsonObject{{QStringLiteral("code"), s.code},
                                 {QStringLiteral("title"), s.title},
                                 {QStringLiteral("kind"), kindName(s.kind)},
                                 {QStringLiteral("colour"), s.colour}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace ardevo
