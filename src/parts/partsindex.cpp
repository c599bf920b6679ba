#include "parts/partsindex.h"

#include "render/scheme.h"

#include "core/log.h"
#include "core/partscatalogue.h"
#include "parts/drawinglayout.h"
#include "parts/drawingview.h"
#include "parts/symboltree.h"
#include "render/control.h"
#include "render/display.h"
#include "render/label.h"
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"
#include "shell/validation.h"

namespace ardevo {

namespace {

// Nesting has to happen before the symbol is used, because the callers look children up by paths
// such as "heaterchooser/t1". The parent item then owns the symbol.
QGraphicsObject *makeSymbol(SymbolLibrary &symbols, const QString &name, QGraphicsItem *parent)
{
    QGraphicsObject *symbol = symbols.create(name);
    if (!symbol) {
        // Logged by the library; an empty holder keeps the page usable.
        symbol = new Group(name);
    }
    nestChildren(symbol);
    symbol->setParentItem(parent);
    return symbol;
}

// The pressable child of a picker item: its unnamed control.
Control *pressable(QGraphicsObject *item)
{
    for (QGraphicsItem *child : item->childItems()) {
        if (auto *control = qobject_cast<Control *>(child->toGraphicsObject()))
            return control;
    }
    return nullptr;
}

} // namespace

PartsIndex::PartsIndex(GuideState &state) : Page(QStringLiteral("PartsIndex")), m_state(state)
{
    m_art = makeSymbol(m_state.symbols, QStringLiteral("partsindex"), this);
    const QList<PartsLine> &lines = m_state.catalogues.parts.lines();
    for (const PartsLine &line : lines)
        if (QGraphicsObject *pic = findNamed(m_art, line.picture))
            pic->hide();
    if (QGraphicsObject *title = findNamed(m_art, QStringLiteral("selectedheater"))) {
        title->setAcceptedMouseButtons(Qt::NoButton);
        title->hide();
    }
    // Only the lines' areas answer; a press elsewhere in the chooser does nothing.
    for (const PartsLine &line : lines) {
        const QString path = QStringLiteral("heaterchooser/") + line.button;
        if (auto *area = findNamed<Control>(m_art, path))
            area->arm([this, line] { modelplease(line); }, Control::Arming::Persistent);
    }
}

PartsIndex::State PartsIndex::state() const
{
    // Tested first because m_selectors stays set after the hand-over and would otherwise still
    // report the choosing state.
    if (m_handedOn)
        return State::Done;
    return m_selectors ? State::ChoosingSizeAndSystem : State::ChoosingLine;
}

void PartsIndex::modelplease(const PartsLine &line)
{
    if (m_selectors)
        return;
    const std::optional<HeaterLine> chosen = heaterLineNamed(line.line);
    if (!chosen || *chosen == HeaterLine::None)
        return; // a line the guide does not know: the validation names it
    heater = *chosen;
    if (QGraphicsObject *pic = findNamed(m_art, line.picture))
        pic->show();
    if (auto *title = findNamed<Label>(m_art, QStringLiteral("selectedheater"))) {
        title->setText(QStringLiteral("partes de ") + nameOf(heater));
        title->show();
    }
    if (QGraphicsObject *chooser = findNamed(m_art, QStringLiteral("heaterchooser")))
        chooser->hide();
    m_selectors = makeSymbol(m_state.symbols, QStringLiteral("Selectors"), this);
    QGraphicsObject *holder = findNamed(m_selectors, QStringLiteral("modelpikr"));
    list = makeSymbol(m_state.symbols, line.models, holder ? holder : m_selectors);
    armItems(list, &PartsIndex::registerModelSeries);
    armItems(findNamed(m_selectors, QStringLiteral("systempikr/systemlist")), &PartsIndex::registerSystems);
}

void PartsIndex::armItems(QGraphicsObject *holder, void (PartsIndex::*chosen)(QGraphicsObject *))
{
    if (!holder)
        return;
    for (QGraphicsItem *child : holder->childItems()) {
        QGraphicsObject *item = child->toGraphicsObject();
        // An item's name becomes its lookup key, so unnamed children cannot be choices and are
        // passed over.
        if (!item || item->objectName().isEmpty())
            continue;
        // The bg child is the highlight: opacity 0 means not chosen, and choose raises it to 0.5.
        if (QGraphicsObject *bg = findNamed(item, QStringLiteral("bg")))
            bg->setOpacity(0);
        // The pickers stay armed: back may bring this page again, as it was left.
        if (Control *press = pressable(item))
            press->arm([this, chosen, item] { (this->*chosen)(item); }, Control::Arming::Persistent);
    }
}

void PartsIndex::choose(std::array<QGraphicsObject *, 2> &picker, QGraphicsObject *item)
{
    // In the sun the ring around the choice is drawn whole: faded, it would be grey on white.
    if (QGraphicsObject *bg = findNamed(item, QStringLiteral("bg")))
        bg->setOpacity(Scheme::current().sun() ? 1 : 0.5);
    QGraphicsObject *before = picker[1];
    picker = {picker[1], item};
    if (before && before != item)
        if (QGraphicsObject *bg = findNamed(before, QStringLiteral("bg")))
            bg->setOpacity(0);
}

void PartsIndex::registerModelSeries(QGraphicsObject *item)
{
    choose(modelarray, item);
    B = item->objectName();
    // Waits until the other picker has a choice too. From then on each press here runs the lookup
    // again.
    if (!A.isEmpty() && !B.isEmpty())
        logic();
}

void PartsIndex::registerSystems(QGraphicsObject *item)
{
    choose(sysarray, item);
    A = item->objectName();
    if (!A.isEmpty() && !B.isEmpty())
        logic();
}

void PartsIndex::logic()
{
    const PartsChoice *row = m_state.catalogues.parts.find(A, B);
    const std::optional<ViewKind> kind = row ? viewKindOf(row->drawing) : std::nullopt;
    if (!kind)
        return; // a drawing the catalogue names but no view draws: the validation names it
    modelNumString = m_state.catalogues.parts.label(row->group);
    // The view is opened with what it shows: nothing of it waits in the
    // guide's state for the view to pick up.
    if (goTo(Route(viewName(*kind), PartsView{row->plist, modelNumString, heater})))
        m_handedOn = true;
}

namespace {

Page *drawingOf(GuideState &state, ViewKind kind, const Route &route)
{
    const PartsView *opened = route.parameters<PartsView>();
    if (!opened) {
        qCWarning(diag) << route.page() << "is opened by the parts index, with its list";
        return nullptr;
    }
    return new DrawingView(state, kind, *opened);
}

} // namespace

Page *PartsIndex::waterdwg(GuideState &state, const Route &route)
{
    return drawingOf(state, ViewKind::WaterParts, route);
}
Page *PartsIndex::burnerdwgSV(GuideState &state, const Route &route)
{
    return drawingOf(state, ViewKind::BurnerPartsSV, route);
}
Page *PartsIndex::burnerdwgCB(GuideState &state, const Route &route)
{
    return drawingOf(state, ViewKind::BurnerPartsCB, route);
}
Page *PartsIndex::elecdwgSV(GuideState &state, const Route &route)
{
    return drawingOf(state, ViewKind::ElecPartsSV, route);
}
Page *PartsIndex::elecdwgCB(GuideState &state, const Route &route)
{
    return drawingOf(state, ViewKind::ElecPartsCB, route);
}

ARDEVO_REGISTER_PAGE("PartsIndex", new PartsIndex(state));
ARDEVO_REGISTER_PAGE("WaterParts", PartsIndex::waterdwg(state, route));
ARDEVO_REGISTER_PAGE("ElecPartsSV", PartsIndex::elecdwgSV(state, route));
ARDEVO_REGISTER_PAGE("ElecPartsCB", PartsIndex::elecdwgCB(state, route));
ARDEVO_REGISTER_PAGE("BurnerPartsSV", PartsIndex::burnerdwgSV(state, route));
ARDEVO_REGISTER_PAGE("BurnerPartsCB", PartsIndex::burnerdwgCB(state, route));

namespace {
// Every line of the parts catalogue is a heater line the guide knows: its
// name goes on the drawings and into the service reports.
const bool linesChecked = addValidationCheck([](GuideState &state) {
    QStringList problems;
    for (const PartsLine &line : state.catalogues.parts.lines())
        if (heaterLineNamed(line.line).value_or(HeaterLine::None) == HeaterLine::None)
            problems << QStringLiteral("the parts catalogue names the line %1, which the guide does not know")
                            .arg(line.line);
    return problems;
});
} // namespace

} // namespace ardevo
