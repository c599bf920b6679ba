#include "procedures/overlaypage.h"

#include "render/control.h"
#include "render/display.h"
#include "core/log.h"
#include "shell/guidestate.h"
#include "shell/panelstack.h"
#include "shell/textlayer.h"

#include <QGraphicsScene>

namespace ardevo {

OverlayPage::OverlayPage(GuideState &state, const QString &name, QGraphicsItem *parent) : Page(name, parent)
{
    const PageRow *row = state.content.row(name);
    if (!row) {
        qCWarning(diag) << "no family row for overlay page" << name;
        return;
    }
    textlayer = state.content.buildTextLayer(row->textlayer, {QRectF(0, 0, 640, ClassB2::fullHeight)});
    textlayer->setParentItem(this);
    for (QGraphicsItem *item : textlayer->childItems()) {
        if (auto *card = qobject_cast<Card *>(item->toGraphicsObject())) {
            m_card = card;
            break;
        }
    }
    if (m_card)
        m_card->show();
    else
        qCWarning(diag) << name << "has no card in" << row->textlayer;
    // Every control of the card's row hands the way on to its target; armed
    // once, when the overlay is made, as the overlay lives until it is used.
    for (const ControlRoute &route : row->controls) {
        const QString target = route.target();
        if (Control *c = findNamed<Control>(textlayer, route.control))
            c->arm([this, target] { handOn(target); });
    }
}

void OverlayPage::setCardArea(qreal top, qreal bottom)
{
    if (!m_card)
        return;
    m_card->setY(top);
    const QSizeF natural = m_card->boundingRect().adjusted(4, 4, -4, -10).size();
    // Wide enough to cover the page's words on both sides, so no stray letters
    // of the page beneath show at the card's edges.
    constexpr qreal edge = 12;
    const qreal widen = m_card->x() - edge;
    if (widen > 0) {
        for (QGraphicsItem *child : m_card->childItems())
            child->moveBy(widen, 0);
        m_card->setX(edge);
    }
    m_card->setSize(
        QSizeF(natural.width() + 2 * qMax<qreal>(widen, 0), qMax(natural.height(), bottom - top)));
}

void OverlayPage::handOn(const QString &target)
{
    // Shown on its own (the host's page, not an overlay) there is no page to
    // hand on to, and the host owns it: leave it alone.
    if (!m_handOn || !parentItem()) {
        qCInfo(diag) << name() << "is not over its page; its controls do nothing";
        return;
    }
    m_handOn(target);
    setParentItem(nullptr);
    if (scene())
        scene()->removeItem(this);
    deleteLater();
}

namespace {
// The overlays a reading page adds are this class, named by the reading's outcomes.
const bool registered =
    PageRegistry::addKind(QStringLiteral("overlay"), [](GuideState &state, const Route &route) -> Page * {
        return new OverlayPage(state, route.page());
    });
} // namespace

} // namespace ardevo
