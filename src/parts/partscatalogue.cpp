/*
 * Holds the fixed tables that tie heater model groups, parts lists and drawing views together, and
 * builds the service kit texts from them. A system and model key pair selects a row that gives a
 * list path, a group and a view; the group then selects designations and kit numbers. Group labels
 * serve both as display text and as lookup keys, since the reverse lookup compares against freshly
 * built labels. The tables are function-local statics, built on first use and constant afterwards,
 * so no call order is needed. Failed lookups yield an empty string, a null pointer or
 * ModelGroup::Unknown.
 */
#include "parts/partscatalogue.h"

#include <QHash>

namespace ardevo {

namespace {

struct GroupRow {
    ModelGroup group;
    QStringList designations;
};

// Each designation list must stay distinct, because the label joined from it is the only thing
// that leads back to its group.
const std::vector<GroupRow> &groupRows()
{
    static const std::vector<GroupRow> rows = {
        {ModelGroup::SV200, {"SV200N", "SV200P", "SV200NC"}},
        {ModelGroup::SV333, {"SV333N", "SV333P", "SV333NC"}},
        {ModelGroup::SV400, {"SV400N", "SV400P", "SV400NC"}},
        {ModelGroup::CB175_200, {"CB175N", "CB175P", "CB200N", "CB200P"}},
        {ModelGroup::CB175, {"CB175N", "CB175P"}},
        {ModelGroup::CB200, {"CB200N", "CB200P"}},
        {ModelGroup::CB250, {"CB250N", "CB250P"}},
        {ModelGroup::CB300, {"CB300N", "CB300P"}},
        {ModelGroup::CB400, {"CB400N", "CB400P"}},
    };
    return rows;
}

// Group-dependent kit numbers, by group.
template <typename T>
QString pick(ModelGroup group, const QHash<ModelGroup, T> &table)
{
    // An absent group yields a default-constructed T, which for QString is an empty number rather
    // than an error.
    return table.value(group);
}

} // namespace

// Joins the designations with an en dash (U+2013), so CB250 gives "CB250N–CB250P". A group without
// a row, such as Unknown, gives an empty string.
QString modelGroupLabel(ModelGroup group)
{
    for (const GroupRow &row : groupRows()) {
        if (row.group == group)
            return row.designations.join(QChar(0x2013));
    }
    return {};
}

// Inverse of modelGroupLabel by exact comparison: a plain hyphen in place of the en dash, or
// different case, ends in Unknown. So does an empty label, as every row has designations.
ModelGroup modelGroupOf(const QString &label)
{
    for (const GroupRow &row : groupRows()) {
        if (modelGroupLabel(row.group) == label)
            return row.group;
    }
    return ModelGroup::Unknown;
}

// Any value other than Solvanta gets the second name, so a further Line value would need its own
// case here.
QString lineName(Line line)
{
    return line == Line::Solvanta ? QStringLiteral("Solvanta") : QStringLiteral("Corbelle");
}

// DrawingView passes this name to Page as its own, so changing a string changes the page name too.
QString viewName(ViewKind kind)
{
    switch (kind) {
    case ViewKind::WaterParts: return QStringLiteral("WaterParts");
    case ViewKind::ElecPartsSV: return QStringLiteral("ElecPartsSV");
    case ViewKind::ElecPartsCB: return QStringLiteral("ElecPartsCB");
    case ViewKind::BurnerPartsSV: return QStringLiteral("BurnerPartsSV");
    case ViewKind::BurnerPartsCB: return QStringLiteral("BurnerPartsCB");
    }
    // Reached only by a value outside the enumerators; leaving out a default lets compilers warn
    // when a new view has no case.
    return {};
}

const std::vector<PartsChoice> &partsChoices()
{
    using G = ModelGroup;
    using V = ViewKind;
    // CB 175 and 200 share the group CB175_200 and one list for water and elec, but have separate
    // groups and lists for burner. The kit tables below follow this split. Model keys are plain
    // identifiers: b333CB selects group CB300.
    static const std::vector<PartsChoice> table = {
        {"water", "b200", "JSON/waterparts200Esp.json", G::SV200, V::WaterParts},
        {"water", "b333", "JSON/waterparts333Esp.json", G::SV333, V::WaterParts},
        {"water", "b400", "JSON/waterparts400Esp.json", G::SV400, V::WaterParts},
        {"elec", "b200", "JSON/electricalpartsEsp.json", G::SV200, V::ElecPartsSV},
        {"elec", "b333", "JSON/electricalpartsEsp.json", G::SV333, V::ElecPartsSV},
        {"elec", "b400", "JSON/electricalpartsEsp.json", G::SV400, V::ElecPartsSV},
        {"burner", "b200", "JSON/burnerparts200Esp.json", G::SV200, V::BurnerPartsSV},
        {"burner", "b333", "JSON/burnerparts333Esp.json", G::SV333, V::BurnerPartsSV},
        {"burner", "b400", "JSON/burnerparts400Esp.json", G::SV400, V::BurnerPartsSV},
        {"water", "b175", "JSON/CBwaterparts175Esp.json", G::CB175_200, V::WaterParts},
        {"water", "b200CB", "JSON/CBwaterparts175Esp.json", G::CB175_200, V::WaterParts},
        {"water", "b250", "JSON/CBwaterparts250Esp.json", G::CB250, V::WaterParts},
        {"water", "b333CB", "JSON/CBwaterparts300Esp.json", G::CB300, V::WaterParts},
        {"water", "b400CB", "JSON/CBwaterparts400Esp.json", G::CB400, V::WaterParts},
        {"elec", "b175", "JSON/CBelectricalpartsEsp.json", G::CB175_200, V::ElecPartsCB},
        {"elec", "b200CB", "JSON/CBelectricalpartsEsp.json", G::CB175_200, V::ElecPartsCB},
        {"elec", "b250", "JSON/CBelectricalpartsEsp.json", G::CB250, V::ElecPartsCB},
        {"elec", "b333CB", "JSON/CBelectricalpartsEsp.json", G::CB300, V::ElecPartsCB},
        {"elec", "b400CB", "JSON/CBelectricalpartsEsp.json", G::CB400, V::ElecPartsCB},
        {"burner", "b175", "JSON/CBburnerparts175Esp.json", G::CB175, V::BurnerPartsCB},
        {"burner", "b200CB", "JSON/CBburnerparts200Esp.json", G::CB200, V::BurnerPartsCB},
        {"burner", "b250", "JSON/CBburnerparts250Esp.json", G::CB250, V::BurnerPartsCB},
        {"burner", "b333CB", "JSON/CBburnerparts300Esp.json", G::CB300, V::BurnerPartsCB},
        {"burner", "b400CB", "JSON/CBburnerparts400Esp.json", G::CB400, V::BurnerPartsCB},
    };
    return table;
}

// Both keys must match exactly; null means no such pair. The pointer refers into the static table,
// so it stays valid and is not the caller's to delete. The first match wins, so a duplicated pair
// added later would never be reached.
const PartsChoice *findPartsChoice(const QString &system, const QString &model)
{
    for (const PartsChoice &row : partsChoices()) {
        if (row.system == system && row.model == model)
            return &row;
    }
    return nullptr;
}

namespace kits {

QString line(const QString &description, const QString &number)
{
    return description + QStringLiteral(", part# ") + number;
}

QString tubesheetORings(ModelGroup group)
{
    using G = ModelGroup;
    // Keyed by the combined CB175_200, as the water rows are; CB175 or CB200 alone finds nothing
    // and gives an empty text.
    static const QHash<G, QString> number = {
        {G::SV200, "472-7731"},       {G::SV333, "472-7732"},   {G::SV400, "472-7733"},
        {G::CB175_200, "81-7731-00"}, {G::CB250, "81-7732-00"}, {G::CB300, "81-7733-00"},
        {G::CB400, "81-7734-00"},
    };
    // Without this check an unlisted group would still get the description and "part# ", with no
    // number after it.
    if (!number.contains(group))
        return {};
    // Named as the pages name it (the manifold gasket), so that it is found by that name.
    return line(QStringLiteral("Manifold Gasket Kit (Tubesheet Coil Sealing O-Rings), ") +
                    modelGroupLabel(group),
                number.value(group)) +
           QStringLiteral("\nAlso contained in all manifold kits and all tubesheet coil kits\n");
}

QString flameholderKitNumber(ModelGroup group)
{
    using G = ModelGroup;
    // Keyed by CB175 and CB200 separately, as the burner rows are, so CB175_200 gives an empty
    // number.
    static const QHash<G, QString> number = {
        {G::SV200, "472-7761"},   {G::SV333, "472-7762"},   {G::SV400, "472-7763"},
        {G::CB175, "81-7761-00"}, {G::CB200, "81-7761-00"}, {G::CB250, "81-7762-00"},
        {G::CB300, "81-7763-00"}, {G::CB400, "81-7764-00"},
    };
    return pick(group, number);
}

QString gasOrifices(ModelGroup group)
{
    struct Pair {
        const char *natural;
        const char *propane;
    };
    using G = ModelGroup;
    // Each group has a natural gas and a propane number. CB175_200 has no entry, since the two
    // sizes differ here.
    static const QHash<G, Pair> number = {
        {G::SV200, {"472-4051N", "472-4051P"}},   {G::SV333, {"472-4052N", "472-4052P"}},
        {G::SV400, {"472-4053N", "472-4053P"}},   {G::CB175, {"81-4051-0N", "81-4051-0P"}},
        {G::CB200, {"81-4052-0N", "81-4052-0P"}}, {G::CB250, {"81-4053-0N", "81-4053-0P"}},
        {G::CB300, {"81-4054-0N", "81-4054-0P"}}, {G::CB400, {"81-4055-0N", "81-4055-0P"}},
    };
    if (!number.contains(group))
        return {};
    const Pair p = number.value(group);
    const QString models = modelGroupLabel(group);
    // Two lines without a trailing newline, unlike the other kit texts. For CB250 the first reads
    // "Gas Orifice Kit, Natural Gas, CB250N–CB250P, part# 81-4053-0N".
    return line(QStringLiteral("Gas Orifice Kit, Natural Gas, ") + models, QString::fromLatin1(p.natural)) +
           QLatin1Char('\n') +
           line(QStringLiteral("Gas Orifice Kit, Propane, ") + models, QString::fromLatin1(p.propane));
}

// Takes no group: it lists the kits of all three SV groups, whichever model is open.
QString flameholdersSV()
{
    using G = ModelGroup;
    return line(QStringLiteral("Flameholder Kit for series 200 heaters"), flameholderKitNumber(G::SV200)) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 333 heaters"), flameholderKitNumber(G::SV333)) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 400 heaters"), flameholderKitNumber(G::SV400)) +
           "\n";
}

QString flameholdersCB()
{
    using G = ModelGroup;
    // One line covers both sizes because CB175 and CB200 hold the same number, 81-7761-00. Should
    // they ever differ, this line must be split, as it reads only the CB175 entry.
    return line(QStringLiteral("Flameholder Kit for series 175 and 200 heaters"),
                flameholderKitNumber(G::CB175)) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 250 heaters"), flameholderKitNumber(G::CB250)) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 300 heaters"), flameholderKitNumber(G::CB300)) +
           "\n" +
           line(QStringLiteral("Flameholder Kit for model 400 heaters"), flameholderKitNumber(G::CB400)) +
           "\n";
}

} // namespace kits

} // namespace ardevo
