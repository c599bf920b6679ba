/*
 * Reads the parts catalogue into lines, groups and lists, and flattens the lists into one choice
 * per system and size. The three readers run in that order because groups name lines and lists
 * name both, and each name must already be known. They share `why` as their fault flag: empty
 * means no fault so far. The free functions ask the packaged catalogue, and the kit texts join its
 * labels with part numbers from the fact base or from a table here.
 */
#include "core/partscatalogue.h"

#include "core/cataloguefile.h"
#include "core/factbase.h"

#include <QHash>
#include <QSet>

namespace ardevo {

namespace {

// A missing key or a value that is not a string comes back empty, which the readers' checks then
// refuse where the field is required.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

// Each reader takes one array of the document; the first fault ends the
// reading with its line in `why`.
bool PartsCatalogue::readLines(const CatalogueFile &file, QString *why)
{
    // The duplicate test below searches the lines accepted so far, so an entry must be appended
    // only after its checks.
    const QJsonArray lines = file.entries(QStringLiteral("lines"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject o = lines[i].toObject();
        PartsLine l{text(o, "line"), text(o, "button"), text(o, "models"), text(o, "picture"),
                    file.at(QStringLiteral("lines"), i)};
        if (l.line.isEmpty() || l.button.isEmpty() || l.models.isEmpty() || l.picture.isEmpty())
            *why = QStringLiteral("a line needs its name, button, model list and picture");
        else if (line(l.line))
            *why = QStringLiteral("line %1 given twice").arg(l.line);
        // Any text in `why` counts as a fault of this entry, which is why it has to be empty when
        // a reader starts.
        if (!why->isEmpty()) {
            *why = l.source.text() + QStringLiteral(": ") + *why;
            return false;
        }
        m_lines << l;
    }
    return true;
}

bool PartsCatalogue::readGroups(const CatalogueFile &file, QString *why)
{
    const QJsonArray groups = file.entries(QStringLiteral("groups"));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QJsonObject o = groups[i].toObject();
        PartsGroup g{text(o, "group"), text(o, "line"), {}, file.at(QStringLiteral("groups"), i)};
        // A designation that is not a string is added as an empty one, so the contains(QString())
        // test below refuses it rather than letting it leave a gap in the label.
        for (const QJsonValue &d : o.value(QLatin1String("designations")).toArray())
            g.designations << d.toString();
        if (g.group.isEmpty() || g.designations.isEmpty() || g.designations.contains(QString()))
            *why = QStringLiteral("group %1 needs a code and its designations").arg(g.group);
        else if (!line(g.line))
            *why = QStringLiteral("group %1 is of no line listed above").arg(g.group);
        else if (group(g.group))
            *why = QStringLiteral("group %1 given twice").arg(g.group);
        if (!why->isEmpty()) {
            *why = g.source.text() + QStringLiteral(": ") + *why;
            return false;
        }
        m_groups << g;
    }
    return true;
}

// Needs m_lines and m_groups filled. Besides storing each list it builds m_choices, the table that
// find() searches.
bool PartsCatalogue::readLists(const CatalogueFile &file, QString *why)
{
    static const QStringList systems{QStringLiteral("water"), QStringLiteral("elec"),
                                     QStringLiteral("burner")};
    const QJsonArray lists = file.entries(QStringLiteral("lists"));
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QJsonObject o = lists[i].toObject();
        PartsListEntry l{text(o, "file"),    text(o, "line"),
                         text(o, "system"),  {},
                         text(o, "drawing"), file.at(QStringLiteral("lists"), i)};
        // A JSON object is walked in key order, so the sizes, and the choices made from them,
        // follow their names and not their order in the file.
        const QJsonObject sizes = o.value(QLatin1String("sizes")).toObject();
        for (auto it = sizes.constBegin(); it != sizes.constEnd(); ++it)
            l.sizes.append({it.key(), it.value().toString()});
        if (!l.file.startsWith(QLatin1String("JSON/")) || !l.file.endsWith(QLatin1String(".json")))
            *why = QStringLiteral("file \"%1\" is not JSON/NAME.json").arg(l.file);
        else if (!line(l.line))
            *why = QStringLiteral("%1 is of no line listed above").arg(l.file);
        else if (!systems.contains(l.system))
            *why = QStringLiteral("%1: system is none of water, elec, burner").arg(l.file);
        else if (l.sizes.isEmpty() || l.drawing.isEmpty())
            *why = QStringLiteral("%1 needs its sizes and its drawing").arg(l.file);
        for (const auto &[size, code] : std::as_const(l.sizes)) {
            // Keeps the first fault: without this stop, a later size could overwrite the message
            // already in `why`.
            if (!why->isEmpty())
                break;
            // The group must belong to the list's own line, so a list of one line cannot carry
            // another line's label. An empty code finds no group, since readGroups() refuses empty
            // ones. Testing find() before each push keeps every system and size pair unique,
            // within one list and across all of them.
            const PartsGroup *g = group(code);
            if (!g || g->line != l.line)
                *why = QStringLiteral("%1: size %2 names group %3, which is no group of its line")
                           .arg(l.file, size, code);
            else if (find(l.system, size))
                *why = QStringLiteral("%1: %2 %3 is in another list already").arg(l.file, l.system, size);
            else
                m_choices.push_back({l.system, size, l.file, code, l.drawing, l.line});
        }
        if (!why->isEmpty()) {
            *why = l.source.text() + QStringLiteral(": ") + *why;
            return false;
        }
        m_lists << l;
    }
    return true;
}

std::optional<PartsCatalogue> PartsCatalogue::from(const CatalogueFile &file, QString *why)
{
    PartsCatalogue c;
    // Clears whatever the caller left in `why`; an old message would make the first entry look
    // faulty.
    why->clear();
    // Choices already gathered when a later entry fails are dropped together with `c`, so no
    // partial catalogue gets out.
    if (!c.readLines(file, why) || !c.readGroups(file, why) || !c.readLists(file, why))
        return std::nullopt;
    // An empty array gives the readers nothing to refuse, so a catalogue without lists has to be
    // caught here.
    if (c.m_lists.isEmpty()) {
        *why = file.name() + QStringLiteral(": no parts lists");
        return std::nullopt;
    }
    return c;
}

std::optional<PartsCatalogue> PartsCatalogue::fromJson(const QByteArray &json, QString *why,
                                                       const QString &name)
{
    return CatalogueFile::parseAs<PartsCatalogue>(json, name, why);
}

std::optional<PartsCatalogue> PartsCatalogue::read(const QString &path, QString *why)
{
    return CatalogueFile::readAs<PartsCatalogue>(path, why);
}

const PartsCatalogue &PartsCatalogue::packaged()
{
    return CatalogueFile::packagedAs<PartsCatalogue>(QStringLiteral("parts.json"), "parts catalogue:");
}

// At most one row can match, because readLists() refuses a second list for the same pair. The
// pointer goes into m_choices and is valid only as long as this catalogue is.
const PartsChoice *PartsCatalogue::find(const QString &system, const QString &model) const
{
    for (const PartsChoice &row : m_choices)
        if (row.system == system && row.model == model)
            return &row;
    return nullptr;
}

const PartsGroup *PartsCatalogue::group(const ModelGroup &code) const
{
    for (const PartsGroup &g : m_groups)
        if (g.group == code)
            return &g;
    return nullptr;
}

const PartsLine *PartsCatalogue::line(const QString &name) const
{
    for (const PartsLine &l : m_lines)
        if (l.line == name)
            return &l;
    return nullptr;
}

// Designations "175" and "200" give "175–200". groupOf() rebuilds the same text to compare, so the
// separator must be the same in both.
QString PartsCatalogue::label(const ModelGroup &group) const
{
    const PartsGroup *g = this->group(group);
    return g ? g->designations.join(QChar(0x2013)) : QString();
}

// Compares whole labels, so one designation out of several finds nothing. If two groups had the
// same label, the first in the catalogue would be returned. No label is empty, so an empty text
// gives an empty code.
ModelGroup PartsCatalogue::groupOf(const QString &label) const
{
    for (const PartsGroup &g : m_groups)
        if (g.designations.join(QChar(0x2013)) == label)
            return g.group;
    return {};
}

QString modelGroupLabel(const ModelGroup &group)
{
    return PartsCatalogue::packaged().label(group);
}

ModelGroup modelGroupOf(const QString &label)
{
    return PartsCatalogue::packaged().groupOf(label);
}

const std::vector<PartsChoice> &partsChoices()
{
    return PartsCatalogue::packaged().choices();
}

const PartsChoice *findPartsChoice(const QString &system, const QString &model)
{
    return PartsCatalogue::packaged().find(system, model);
}

namespace kits {

QString line(const QString &description, const QString &number)
{
    return description + QStringLiteral(", part# ") + number;
}

// The kit numbers that carry a model's facts (its gasket, its orifice sets)
// are the fact base's, where the parts lists' rows are read against them.
static QString factOfGroup(const ModelGroup &group, const QString &field)
{
    // The second line's 175 and 200 share one water list, one gasket kit.
    const QString model = group == QLatin1String("CB175_200") ? QStringLiteral("CB175") : QString(group);
    // The fact's key is model and field joined by a point: CB175_200 with "gasketKit" looks up
    // "CB175.gasketKit". An absent fact gives an empty text, which the callers take as no kit.
    const auto v = FactBase::packaged().value(model + QLatin1Char('.') + field);
    return v ? v->texts.value(0) : QString();
}

QString tubesheetORings(const ModelGroup &group)
{
    const QString number = factOfGroup(group, QStringLiteral("gasketKit"));
    if (number.isEmpty())
        return {};
    // Named as the pages name it (the manifold gasket), so that it is found by that name.
    return line(QStringLiteral("Manifold Gasket (O-Ring) Kit, ") + modelGroupLabel(group), number) +
           QStringLiteral("\nAlso contained in all manifold kits and all tubesheet coil kits\n");
}

// Keyed by single sizes. CB175 and CB200 have the same number, but the combined code CB175_200 is
// not in the table and gives an empty text, as does any unknown group.
QString flameholderKitNumber(const ModelGroup &group)
{
    static const QHash<ModelGroup, QString> number = {
        {"SV200", "472-7761"},   {"SV333", "472-7762"},   {"SV400", "472-7763"},   {"CB175", "81-7761-00"},
        {"CB200", "81-7761-00"}, {"CB250", "81-7762-00"}, {"CB300", "81-7763-00"}, {"CB400", "81-7764-00"},
    };
    return number.value(group);
}

QString gasOrifices(const ModelGroup &group)
{
    // factOfGroup() reads CB175_200 as CB175, so these lookups may well succeed for the combined
    // group; the explicit test below is what keeps one size's orifices from being shown for both.
    // Both gases must have a number, or neither line is given.
    const QString natural = factOfGroup(group, QStringLiteral("orificeNatural.kit"));
    const QString propane = factOfGroup(group, QStringLiteral("orificePropane.kit"));
    // The combined 175 and 200 group has no burner list: its orifices are each size's own.
    if (natural.isEmpty() || propane.isEmpty() || group == QLatin1String("CB175_200"))
        return {};
    const QString models = modelGroupLabel(group);
    return line(QStringLiteral("Gas Orifice Kit, Natural Gas, ") + models, natural) + QLatin1Char('\n') +
           line(QStringLiteral("Gas Orifice Kit, Propane, ") + models, propane);
}

QString flameholdersSV()
{
    return line(QStringLiteral("Flameholder Kit for series 200 heaters"), flameholderKitNumber("SV200")) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 333 heaters"), flameholderKitNumber("SV333")) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 400 heaters"), flameholderKitNumber("SV400")) +
           "\n";
}

QString flameholdersCB()
{
    // One line serves both series, so CB175's number stands for CB200 too; if their entries in the
    // table ever differ, this line must be split.
    return line(QStringLiteral("Flameholder Kit for series 175 and 200 heaters"),
                flameholderKitNumber("CB175")) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 250 heaters"), flameholderKitNumber("CB250")) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 300 heaters"), flameholderKitNumber("CB300")) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 400 heaters"), flameholderKitNumber("CB400")) +
           "\n";
}

} // namespace kits

} // namespace ardevo
