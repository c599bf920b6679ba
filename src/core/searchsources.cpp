/*
 * Gathers what the search can find from the content pages, the catalogues and the packaged
 * drawings and lists, as one flat list of SearchEntry. searchEntries passes that list through five
 * adders, each of which appends its own kind of result. familyOf decides how a page is treated:
 * one in a family becomes a step, while one outside any family is an entry question whose controls
 * lead to codes. Drawings are read through textsOf, which pulls the text elements out of SVG. The
 * adders only append, and addParts relies on that, as it remembers positions in the list to extend
 * earlier results.
 */
#include "core/searchsources.h"

#include "core/catalogues.h"
#include "core/contentmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace ardevo {

namespace {

// Words as read on screen: no stress marks, breaks as spaces.
QString plain(QString text)
{
    // The content writes a line break either as a real one or as a backslash followed by n; both
    // become spaces, and simplified then folds runs of spaces into one.
    text.remove(QStringLiteral("**"));
    text.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

bool hasLetter(const QString &s)
{
    for (QChar c : s)
        if (c.isLetter())
            return true;
    return false;
}

// The texts of a drawing, whole or inside the element of one id.
QStringList textsOf(const QByteArray &svg, const QString &insideId = QString())
{
    QStringList out;
    QXmlStreamReader xml(svg);
    // With no id the count starts at 1 and is never lowered, so the whole drawing is read. With an
    // id it is 0 until that element opens, grows with each child and is back at 0 when the element
    // closes. Broken XML ends the loop with the texts found so far.
    int inside = insideId.isEmpty() ? 1 : 0; // depth inside the wanted element
    int textDepth = 0;
    QString text;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (inside > 0)
                ++inside;
            else if (xml.attributes().value(QLatin1String("id")) == insideId)
                inside = 1;
            if (inside > 0 && xml.name() == QLatin1String("text")) {
                textDepth = 1;
                text.clear();
            } else if (textDepth > 0) {
                // Children such as tspan only deepen the count, so the string is closed by the end
                // of the text element itself and not by the first tspan's.
                ++textDepth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (textDepth > 0 && --textDepth == 0) {
                const QString words = text.simplified();
                if (!words.isEmpty())
                    out << words;
            }
            if (!insideId.isEmpty() && inside > 0)
                --inside;
        } else if (token == QXmlStreamReader::Characters && textDepth > 0) {
            text += xml.text();
            // Keeps neighbouring tspans apart: "Gas" and "valve" give "Gas valve", not "Gasvalve".
            // Extra spaces go with simplified.
            text += QLatin1Char(' ');
        }
    }
    return out;
}

// The family a page belongs to: the longest index family its name starts
// with, followed by "_" ("SFS10_two" is SFS10's, not SFS1's).
const IndexEntry *familyOf(const ContentModel &content, const QString &page)
{
    // The result points into content.index: it lives as long as the content does, and addCodes
    // compares it by address. It is null for a page that belongs to no family.
    const IndexEntry *best = nullptr;
    for (const IndexEntry &e : content.index) {
        if (page.startsWith(e.family + QLatin1Char('_')) && (!best || e.family.size() > best->family.size()))
            best = &e;
    }
    return best;
}

struct PageWords {
    QString title;
    QString text;
    QStringList buttons; // label per control
    QList<NamedButton> named;
};

PageWords wordsOf(const TextLayerSource &layer)
{
    // The first title with words names the page and later ones join its text. The kinds not listed
    // in the switch are left out of the search.
    PageWords w;
    QString firstLine;
    QStringList asks, rest;
    for (const ContentLine &l : layer.lines) {
        switch (l.kind) {
        case LineKind::Title:
            if (w.title.isEmpty())
                w.title = plain(l.text);
            else
                rest << plain(l.text);
            break;
        case LineKind::Ask: asks << plain(l.text); break;
        case LineKind::Paragraph:
        case LineKind::Bullet:
        case LineKind::Safety:
        case LineKind::Value:
        case LineKind::Note:
        case LineKind::Label:
            if (firstLine.isEmpty())
                firstLine = plain(l.text);
            rest << plain(l.text);
            break;
        case LineKind::Buttons:
            for (const NamedButton &b : l.buttons) {
                w.buttons << plain(b.label);
                w.named << b;
            }
            break;
        default: break;
        }
    }
    // A page without a title is named by its questions, or failing those by its first other line;
    // those words stay in the text as well. The title is still empty if the page has none of
    // these.
    if (w.title.isEmpty())
        w.title = !asks.isEmpty() ? asks.join(QLatin1Char(' ')) : firstLine;
    w.text = (asks + rest + w.buttons).join(QLatin1Char(' '));
    return w;
}

// A fault code or light as the pages write it: E01, E05, TF, SERVICE SYSTEM.
const QRegularExpression &codeShape()
{
    static const QRegularExpression re(QStringLiteral("\\b(E[0-9]{2}|[A-Z]{2,}(?: [A-Z]{2,})*)\\b"));
    return re;
}

void addSteps(const ContentModel &content, QList<SearchEntry> &out)
{
    for (const PageRow &row : content.rows) {
        const IndexEntry *family = familyOf(content, row.name);
        const TextLayerSource *layer = content.textLayer(row.textlayer);
        // Pages outside a family are not steps; addCodes reads their controls instead.
        if (!family || !layer)
            continue;
        const PageWords w = wordsOf(*layer);
        if (w.title.isEmpty())
            continue;
        SearchEntry e;
        e.kind = SearchEntry::Kind::Step;
        e.target = row.name;
        e.page = row.name;
        e.title = w.title;
        e.where = plain(family->subtitle);
        e.text = w.text;
        out << e;
    }
}

// Every code the pages name, leading where the guide leads a technician
// who sees it: the fault list's control for it, else the family whose
// index entry names it, else the first page that names it.
void addCodes(const ContentModel &content, QList<SearchEntry> &out)
{
    struct Found {
        QString target, note;
    };
    QHash<QString, Found> codes;
    // The hash has no order of its own, so this keeps the codes in the order they were first met.
    QStringList order;
    auto note = [&](const QString &code, const QString &target, const QString &words) {
        // The first mention of a code fixes its target and words; a later one can only fill an
        // empty target. The order of the passes below is therefore their priority, and moving one
        // changes where codes lead.
        if (!codes.contains(code)) {
            order << code;
            codes.insert(code, {target, words});
        } else if (codes[code].target.isEmpty()) {
            codes[code].target = target;
        }
    };
    // The entry questions' controls: a label that is a code leads to its family.
    for (const PageRow &row : content.rows) {
        if (familyOf(content, row.name))
            continue;
        const TextLayerSource *layer = content.textLayer(row.textlayer);
        if (!layer)
            continue;
        for (const ContentLine &l : layer->lines) {
            if (l.kind != LineKind::Buttons)
                continue;
            for (const NamedButton &b : l.buttons) {
                const QString target = row.targetOf(b.name);
                auto m = codeShape().match(b.label);
                if (m.hasMatch() && !target.isEmpty())
                    note(m.captured(1), target, QString());
            }
        }
        // "AFS: flujo de aire · AGS: corte automático de gas"
        for (const ContentLine &l : layer->lines) {
            if (l.kind != LineKind::Note)
                continue;
            // "AFS: flujo de aire" gives the code AFS the note "flujo de aire". This loop has to
            // follow the one over the buttons, because it only describes codes that are already
            // known.
            for (const QString &part : plain(l.text).split(QStringLiteral(" · "))) {
                const qsizetype colon = part.indexOf(QLatin1Char(':'));
                // The contains test comes first because codes[...] would insert a missing key,
                // leaving a code in the hash that order does not list. A note already set is kept.
                if (colon > 0 && codes.contains(part.left(colon)) && codes[part.left(colon)].note.isEmpty())
                    codes[part.left(colon)].note = part.mid(colon + 1).trimmed();
            }
        }
    }
    // Codes the families' titles name: "SFS con E05", "Termistor (E01, TF)".
    for (const IndexEntry &family : content.index) {
        auto it = codeShape().globalMatch(family.subtitle);
        while (it.hasNext()) {
            const QString code = it.next().captured(1);
            // codeShape also takes the family names: in "SFS con E05" it finds SFS and E05, and
            // only E05 goes on.
            if (!code.startsWith(QLatin1Char('E')))
                continue;
            // The code leads to the family's first page in the order of the rows. If the family
            // has no page, nothing is noted here, and a page that names the code can still add it
            // below.
            const PageRow *first = nullptr;
            for (const PageRow &row : content.rows)
                if (familyOf(content, row.name) == &family) {
                    first = &row;
                    break;
                }
            if (first)
                note(code, first->name, family.subtitle);
        }
    }
    // Every other E-code a page names.
    for (const PageRow &row : content.rows) {
        const TextLayerSource *layer = content.textLayer(row.textlayer);
        if (!layer || !familyOf(content, row.name))
            continue;
        for (const ContentLine &l : layer->lines) {
            // Narrower than codeShape, which in running text would take any word in capitals for a
            // code.
            auto it = QRegularExpression(QStringLiteral("\\bE[0-9]{2}\\b")).globalMatch(l.text);
            while (it.hasNext())
                note(it.next().captured(0), row.name, QString());
        }
    }
    for (const QString &code : order) {
        const Found &f = codes[code];
        const IndexEntry *family = familyOf(content, f.target);
        SearchEntry e;
        e.kind = SearchEntry::Kind::Code;
        e.target = f.target;
        e.page = f.target;
        // A code with a note reads "AFS: flujo de aire"; one without is shown bare.
        e.title = f.note.isEmpty() ? code : code + QStringLiteral(": ") + f.note;
        e.where = family ? plain(family->subtitle) : QString();
        // Lets find return this entry in its first tier when the whole code is typed; "service
        // system" reaches SERVICE SYSTEM because both compact to "servicesystem".
        e.codes = {code};
        out << e;
    }
}

void addSheets(const ContentModel &content, const Catalogues &catalogues, const PackagedFile &read,
               QList<SearchEntry> &out)
{
    // A sheet lives in the menu that opens it, named by that menu's art.
    QHash<QString, QString> menuTitles;
    for (const Sheet &s : catalogues.sheets.sheets()) {
        // Several sheets can share a menu, so its art is read and parsed once. A menu with no row
        // or no words is kept as an empty title, and its sheets then have no place.
        if (!menuTitles.contains(s.menu)) {
            const PageRow *menu = content.row(s.menu);
            const QStringList words =
                menu ? drawingWords(read(QStringLiteral("art/%1.svg").arg(menu->textlayer))) : QStringList();
            menuTitles.insert(s.menu, words.value(0));
        }
    }
    for (const Sheet &s : catalogues.sheets.sheets()) {
        const QStringList words = drawingWords(read(s.file));
        // The first text with a letter becomes the title, so a drawing that is absent or holds
        // only numbers has nothing to be listed by.
        if (words.isEmpty())
            continue;
        SearchEntry e;
        e.kind = SearchEntry::Kind::Sheet;
        e.target = s.viewer;
        e.page = s.viewer;
        e.title = words.first();
        e.where = menuTitles.value(s.menu);
        e.text = words.mid(1).join(QLatin1Char(' '));
        out << e;
    }
}

void addLessons(const Catalogues &catalogues, QList<SearchEntry> &out)
{
    for (const Lesson &l : catalogues.lessons.lessons()) {
        // A lesson whose section is not in the catalogue gives a negative index and is titled with
        // its page name.
        const qsizetype s = catalogues.sections.indexOfKey(l.section);
        SearchEntry e;
        e.kind = SearchEntry::Kind::Lesson;
        e.target = l.page;
        e.page = l.page;
        e.title = s >= 0 ? catalogues.sections.at(s).title : l.page;
        e.text = l.teaches;
        out << e;
    }
}

void addParts(const Catalogues &catalogues, const PackagedFile &read, QList<SearchEntry> &out)
{
    // A part the same in several sizes' lists is one result that names them all.
    QHash<QString, qsizetype> same;
    const PartsCatalogue &parts = catalogues.parts;
    // The systems are named as the parts index's picker names them.
    const QByteArray selectors = read(QStringLiteral("art/Selectors.svg"));
    // Takes the first text inside the picker's element for this system, and falls back on the
    // system's own key when the drawing has no such element or no text in it.
    auto systemName = [&](const QString &system) {
        const QStringList t =
            textsOf(selectors, QStringLiteral("systempikr.systemlist.%1._press").arg(system));
        return t.isEmpty() ? system : t.first();
    };
    for (const PartsListEntry &list : parts.lists()) {
        // An absent file or one that is not a JSON array gives an empty array, so the list adds no
        // rows.
        const QJsonArray entries = QJsonDocument::fromJson(read(list.file)).array();
        // Must come before first(), which needs at least one size.
        if (list.sizes.isEmpty())
            continue;
        const auto &[model, group] = list.sizes.first();
        QString where = list.line + QStringLiteral(" · ") + systemName(list.system);
        // Only a list made for one size names it; a list shared by several sizes gives just the
        // line and system.
        if (list.sizes.size() == 1)
            where += QStringLiteral(" · ") + parts.label(group);
        // The position of an entry is its hotspot on the drawing, counted from 1: entries[0] holds
        // the rows of "b1". Empty entries therefore still count.
        for (qsizetype n = 0; n < entries.size(); ++n) {
            for (const QJsonValue &r : entries[n].toArray()) {
                const QJsonObject row = r.toObject();
                const QString name = row.value(QLatin1String("part")).toString();
                if (name.isEmpty())
                    continue;
                const QString number = row.value(QLatin1String("partnum")).toString();
                const QString target = list.drawing + QStringLiteral("#b%1").arg(n + 1);
                // The line breaks keep the fields apart, so that a name ending in a digit cannot
                // run into the number and pass for another part.
                const QString key = target + QLatin1Char('\n') + name + QLatin1Char('\n') + number;
                // The same part on the same hotspot of the same drawing was listed before: only
                // the size label is added, as in "A" becoming "A, B". The result goes on opening
                // the first list it came from.
                if (const auto it = same.constFind(key); it != same.cend()) {
                    if (list.sizes.size() == 1)
                        out[*it].where += QStringLiteral(", ") + parts.label(group);
                    continue;
                }
                // Taken before the entry is appended, so it is the index the entry is about to
                // get. Nothing between here and the append may skip the row or add to out.
                same.insert(key, out.size());
                SearchEntry e;
                e.kind = SearchEntry::Kind::Part;
                e.page = list.drawing;
                e.target = target;
                e.title = name;
                e.where = where;
                e.text = number;
                // A row without a number gives an empty code, which SearchIndex::build passes
                // over.
                e.codes = {number};
                e.params = {{QStringLiteral("plist"), list.file},
                            {QStringLiteral("model"), model},
                            {QStringLiteral("system"), list.system},
                            {QStringLiteral("hotspot"), QStringLiteral("b%1").arg(n + 1)}};
                out << e;
            }
        }
    }
}

} // namespace

QStringList drawingWords(const QByteArray &svg)
{
    QStringList out;
    for (const QString &t : textsOf(svg))
        if (hasLetter(t))
            out << t;
    return out;
}

QList<SearchEntry> searchEntries(const ContentModel &content, const Catalogues &catalogues,
                                 const PackagedFile &read)
{
    QList<SearchEntry> out;
    // Exact code hits come back in the order of this list, so a fault code stands before a part
    // whose number compacts to the same text.
    addCodes(content, out);
    addSteps(content, out);
    addSheets(content, catalogues, read, out);
    addLessons(catalogues, out);
    addParts(catalogues, read, out);
    return out;
}

} // namespace ardevo
