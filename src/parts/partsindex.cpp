#include "parts/partsindex.h"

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

namespace ardevo {

namespace {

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
        if (auto *area = qobject_cast<Control *>(findNamed(m_art, path)))
            area->arm([this, line] { modelplease(line); }, Control::Arming::Persistent);
    }
}

PartsIndex::State PartsIndex::state() const
{
    if (m_handedOn)
        return State::Done;
    return m_selectors ? State::ChoosingSizeAndSystem : State::ChoosingLine;
}

void PartsIndex::modelplease(const PartsLine &line)
{
    if (m_selectors)
        return;
    heater = line.line;
    if (QGraphicsObject *pic = findNamed(m_art, line.picture))
        pic->show();
    if (auto *title = qobject_cast<Label *>(findNamed(m_art, QStringLiteral("selectedheater")))) {
        title->setText(QStringLiteral("partes de ") + heater);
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
        if (!item || item->objectName().isEmpty())
            continue;
        if (QGraphicsObject *bg = findNamed(item, QStringLiteral("bg")))
            bg->setOpacity(0);
        // The pickers stay armed: back may bring this page again, as it was left.
        if (Control *press = pressable(item))
            press->arm([this, chosen, item] { (this->*chosen)(item); }, Control::Arming::Persistent);
    }
}

void PartsIndex::choose(std::array<QGraphicsObject *, 2> &picker, QGraphicsObject *item)
{
    if (QGraphicsObject *bg = findNamed(item, QStringLiteral("bg")))
        bg->setOpacity(0.5);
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
    SHMAIN *h = host();
    m_state.choices.Plist = row->plist;
    modelNumString = m_state.catalogues.parts.label(row->group);
    using Opener = Page *(*)(GuideState &, const QString &, const QString &);
    static const Opener openers[] = {&waterdwg, &elecdwgSV, &elecdwgCB, &burnerdwgSV, &burnerdwgCB};
    Page *view = openers[int(*kind)](m_state, modelNumString, heater);
    m_handedOn = true;
    if (h)
        h->dothis(view);
    else
        delete view;
}

Page *PartsIndex::waterdwg(GuideState &s, const QString &label, const QString &line)
{
    return new DrawingView(s, ViewKind::WaterParts, label, line);
}
Page *PartsIndex::burnerdwgSV(GuideState &s, const QString &label, const QString &line)
{
    return new DrawingView(s, ViewKind::BurnerPartsSV, label, line);
}
Page *PartsIndex::burnerdwgCB(GuideState &s, const QString &label, const QString &line)
{
    return new DrawingView(s, ViewKind::BurnerPartsCB, label, line);
}
Page *PartsIndex::elecdwgSV(GuideState &s, const QString &label, const QString &line)
{
    return new DrawingView(s, ViewKind::ElecPartsSV, label, line);
}
Page *PartsIndex::elecdwgCB(GuideState &s, const QString &label, const QString &line)
{
    return new DrawingView(s, ViewKind::ElecPartsCB, label, line);
}

ARDEVO_REGISTER_PAGE("PartsIndex", new PartsIndex(state));

} // namespace ardevo
