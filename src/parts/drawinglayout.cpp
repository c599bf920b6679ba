/*
 * Describes five parts drawings as data: the buttons, kit texts and measures of each view kind.
 * DrawingLayout::of() builds the table once and hands out references, while viewName() and
 * viewKindOf() turn kinds into the drawing names that parts lists carry, and back. A check given
 * to addValidationCheck() uses them to report lists whose drawing or art is missing. Texts that
 * depend on the model group are stored as functions, so one layout can serve several groups.
 */
#include "parts/drawinglayout.h"

#include "shell/guidestate.h"
#include "shell/validation.h"

namespace ardevo {

namespace {

// Gives a text that is the same for every group the form of a function, so it fits the same place
// as kits::gasOrifices. The text is captured by copy and outlives the call.
std::function<QString(const ModelGroup &)> fixed(const QString &text)
{
    return [text](const ModelGroup &) { return text; };
}

// Catalogue content of the kits; the numbers match the rows of the lists.
// The turned titles are 360 wide: the four designations of the second line's
// 175 and 200 group fit on one line there, where 320 broke them "…CB200N–" / "CB200P".
const QString basicManifold = kits::line("Basic Manifold Kit", "470-7701");
const QString completeManifold = kits::line("Complete Manifold Kit", "470-7702");
const QString thermalRegulator = kits::line("Thermal Regulator Kit", "470-7703");

DrawingLayout water()
{
    DrawingLayout s{
        ViewKind::WaterParts, "WPdwg",         {"bMK", "cMK", "TK"}, {}, {}, PartsList::Layout::OneLine, true,
        {18, true, 360},      {28, true, 350}, {21, true, 850}};
    s.kits = {{"bMKbtn", fixed("bMK"), fixed(basicManifold), {}},
              {"cMKbtn", fixed("cMK"), fixed(completeManifold), {}},
              {"TKbtn", fixed("TK"), fixed(thermalRegulator), {}}};
    // Handed over as a function, not called here: the text is made once a group is known.
    s.specials = {{"b3", &kits::tubesheetORings, {}}};
    return s;
}

DrawingLayout elecSV()
{
    DrawingLayout s{
        ViewKind::ElecPartsSV, "EPdwgSv",       {"IK", "EMK"},   {}, {}, PartsList::Layout::OneLine, true,
        {18, true, 360},       {28, true, 350}, {21, false, 800}};
    // The added newline gives the IK text an empty line at its end, where the EMK text has its
    // second kit. PLUGbtn and WHbtn return an empty name, as the list above holds only IK and EMK.
    s.kits = {{"IKbtn", fixed("IK"), fixed(kits::line("Igniter/Igniter Gasket Kit", "472-7740") + "\n"), {}},
              {"EMKbtn",
               fixed("EMK"),
               fixed(kits::line("Enclosure/Membrane Panel Kit, series 200", "472-7720") + "\n" +
                     kits::line("Enclosure/Membrane Panel Kit, series 333 and 400", "472-7721")),
               {}},
              {"PLUGbtn", fixed({}), fixed(kits::line("Voltage Plug Kit", "472-7795")), {}},
              {"WHbtn", fixed({}), fixed(kits::line("Heater Wiring Harness", "472-3190")), {}}};
    return s;
}

DrawingLayout elecCB()
{
    DrawingLayout s{
        ViewKind::ElecPartsCB, "EPdwgCB",       {"IK"},        {}, {}, PartsList::Layout::OneLine, true,
        {18, true, 360},       {28, true, 350}, {21, false, 0}};
    s.kits = {{"IKbtn", fixed("IK"), fixed(kits::line("Igniter/Igniter Gasket Kit", "81-7740-00")), {}},
              {"PLUGbtn", fixed({}), fixed(kits::line("Voltage Plug Kit", "81-7795-00")), {}},
              {"WHbtn", fixed({}), fixed(kits::line("Heater Wiring Harness", "81-3190-00")), {}}};
    return s;
}

DrawingLayout burnerSV()
{
    DrawingLayout s{ViewKind::BurnerPartsSV,
                    "BPdwgSV",
                    {"InsK", "FK2", "FK34", "BPGK", "GOK"},
                    {},
                    {},
                    PartsList::Layout::TwoLines,
                    false,
                    {15, true, 0},
                    {25, true, 320},
                    {16, true, 0, -0.5}};
    // FKbtn picks its name by group when asked: SV333 and SV400 give FK34, any other group, such
    // as SV200, gives FK2. Both names stand in the list above.
    s.kits = {
        {"InsKbtn", fixed("InsK"), fixed(kits::line("Insulation Kit", "472-7750")), 450},
        {"FKbtn",
         [](const ModelGroup &g) { return g == "SV333" || g == "SV400" ? QString("FK34") : QString("FK2"); },
         fixed(kits::flameholdersSV()), 430},
        {"BPGKbtn",
         fixed("BPGK"),
         fixed(kits::line("Blower/Adapter Plate Gasket Kit", "472-7770") + "\n"),
         {}},
        {"GOKbtn", fixed("GOK"), &kits::gasOrifices, 450}};
    return s;
}

// The gasket between flameholder and combustion chamber is sold only in kits.
QString flameholderGasket(const ModelGroup &group)
{
    // The text takes four lines, so the b12 entry in burnerCB() sets 390 as the flameholder kits
    // do. Only the flameholder kit number depends on the group.
    return QStringLiteral("Flameholder/combustion chamber gasket comes in the Flameholder Kit\npart# ") +
           kits::flameholderKitNumber(group) +
           QStringLiteral("\nIt also comes in the Blower/Adapter Plate Gasket Kit\npart# 81-7770-00");
}

DrawingLayout burnerCB()
{
    DrawingLayout s{ViewKind::BurnerPartsCB,
                    "BPdwgCB",
                    {"InsK", "FK", "FK34", "BPGK", "GOK"},
                    {},
                    {},
                    PartsList::Layout::TwoLines,
                    false,
                    {15, true, 0},
                    {25, true, 320},
                    {16, true, 0, -0.5}};
    // Four lines do not fit below y 450 on the drawing: the flameholder kits
    // move the info text up to where the two-row entries stand.
    s.kits = {
        {"InsKbtn", fixed("InsK"), fixed(kits::line("Insulation Kit", "81-7750-00")), {}},
        {"FKbtn",
         [](const ModelGroup &g) { return g == "CB300" || g == "CB400" ? QString("FK34") : QString("FK"); },
         fixed(kits::flameholdersCB()), 390},
        {"BPGKbtn",
         fixed("BPGK"),
         fixed(kits::line("Blower/Adapter Plate Gasket Kit", "81-7770-00") + "\n"),
         {}},
        {"GOKbtn", fixed("GOK"), &kits::gasOrifices, {}}};
    s.specials = {{"b12", &flameholderGasket, 390}};
    return s;
}

} // namespace

QString viewName(ViewKind kind)
{
    // No default case, so a compiler can warn when a new kind has no name; a value outside the
    // enum ends at the empty string below.
    switch (kind) {
    case ViewKind::WaterParts: return QStringLiteral("WaterParts");
    case ViewKind::ElecPartsSV: return QStringLiteral("ElecPartsSV");
    case ViewKind::ElecPartsCB: return QStringLiteral("ElecPartsCB");
    case ViewKind::BurnerPartsSV: return QStringLiteral("BurnerPartsSV");
    case ViewKind::BurnerPartsCB: return QStringLiteral("BurnerPartsCB");
    }
    return {};
}

// Compares against viewName(), so each spelling stands in one place. The match is exact:
// waterParts with a small w gives nullopt. A new kind must be added to this loop too, or its name
// is not found.
std::optional<ViewKind> viewKindOf(const QString &name)
{
    for (ViewKind k : {ViewKind::WaterParts, ViewKind::ElecPartsSV, ViewKind::ElecPartsCB,
                       ViewKind::BurnerPartsSV, ViewKind::BurnerPartsCB})
        if (viewName(k) == name)
            return k;
    return std::nullopt;
}

namespace {

// Every parts list of the guide's catalogue is shown on a drawing that a
// view here draws, and that drawing's art is packaged.
const bool checked = addValidationCheck([](GuideState &state) {
    QStringList problems;
    for (const PartsListEntry &l : state.catalogues.parts.lists()) {
        // The kind is settled first because of() needs one to find the art; a list with an unknown
        // drawing thus adds one problem, not two.
        const std::optional<ViewKind> kind = viewKindOf(l.drawing);
        if (!kind)
            problems << l.source.text() + QStringLiteral(": %1 names drawing %2, which no view draws")
                                              .arg(l.file, l.drawing);
        else if (!state.symbols.has(DrawingLayout::of(*kind).symbol))
            problems << l.source.text() + QStringLiteral(": the art %1 of %2 is missing")
                                              .arg(DrawingLayout::of(*kind).symbol, l.drawing);
    }
    return problems;
});

} // namespace

const DrawingLayout &DrawingLayout::of(ViewKind kind)
{
    // Built on the first call and kept for the run, so the references stay valid. water() copies
    // kit lines that are set up at program start, so another file's static initialiser must not
    // call this.
    static const DrawingLayout layouts[] = {water(), elecSV(), elecCB(), burnerSV(), burnerCB()};
    for (const DrawingLayout &s : layouts) {
        if (s.kind == kind)
            return s;
    }
    // A kind with no entry in the table gets the water drawing, so a new kind needs its layout
    // added above.
    return layouts[0];
}

} // namespace ardevo
