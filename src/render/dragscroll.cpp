/*
 * Scrolls by moving one child item that carries the content, while the scroller stays put and
 * clips it. Mouse events reach handle() by two routes: the event filter for items inside, and the
 * scroller's own handlers for bare ground. handle() remembers the press, decides when movement has
 * become a drag, and from then on consumes moves and the release. Scrolling ends in scrollTo(),
 * which keeps the offset in range.
 */
#include "render/dragscroll.h"

#include "render/control.h"
#include "render/scheme.h"

#include <QGraphicsSceneMouseEvent>

namespace ardevo {

namespace {
// Less than this is a shaky tap, not a drag.
constexpr qreal dragThreshold = 12;

class Holder : public QGraphicsObject {
public:
    using QGraphicsObject::QGraphicsObject;
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};
} // namespace

DragScroll::DragScroll(const QRectF &area, QGraphicsItem *parent) : QGraphicsObject(parent), m_area(area)
{
    setFlag(ItemClipsChildrenToShape);
    setFlag(ItemHasNoContents);
    setFiltersChildEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    m_content = new Holder(this);
    m_content->setObjectName(QStringLiteral("scrolled"));
    m_content->setPos(m_area.topLeft());
}

void DragScroll::setContentHeight(qreal h)
{
    // Applying the old offset again pulls shrunken content back into range: in a window 400 high,
    // content cut from 1000 to 700 moves from -600 to -300.
    m_height = h;
    scrollTo(offset());
}

qreal DragScroll::offset() const
{
    return m_content->y() - m_area.top();
}

void DragScroll::scrollTo(qreal o)
{
    // Offsets run from 0 at the start down to a negative limit. Content shorter than the window
    // gives a limit of 0, so it cannot move; scrollToEnd() overshoots and relies on this bound.
    const qreal lowest = qMin<qreal>(0, m_area.height() - m_height);
    m_content->setY(m_area.top() + qBound(lowest, o, 0.0));
}

void DragScroll::ensureVisible(const QRectF &sceneRect)
{
    // In the scroller's own units, where the window onto the content is m_area.
    const QRectF r = mapRectFromScene(sceneRect);
    constexpr qreal margin = 12;
    if (r.top() < m_area.top())
        scrollBy(m_area.top() - r.top() + margin);
    else if (r.bottom() > m_area.bottom())
        scrollBy(m_area.bottom() - r.bottom() - margin);
}

bool DragScroll::handle(QEvent *event, QGraphicsItem *under)
{
    auto *e = static_cast<QGraphicsSceneMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        m_pressed = true;
        m_dragging = false;
        m_pressY = e->scenePos().y();
        m_startOffset = offset();
        // Not consumed, so the control under the pointer still gets its press and can be tapped.
        return false;
    case QEvent::GraphicsSceneMouseMove: {
        if (!m_pressed)
            return false;
        // Scene units are window units: the stage maps the window 1:1 onto the scene.
        const qreal dy = e->scenePos().y() - m_pressY;
        // A gloved tap may roll further before it lifts and still be a tap.
        const Stage *stage = Stage::of(this);
        const qreal threshold = Scheme::current().gloves && stage
                                    ? qMax(dragThreshold, Stage::gloveDrift * stage->unitsPerMillimetre())
                                    : dragThreshold;
        // Only the start of a drag has to pass the threshold; moving back near the press point
        // afterwards keeps scrolling.
        if (!m_dragging && std::abs(dy) < threshold)
            return false;
        if (!m_dragging) {
            m_dragging = true;
            if (auto *c = under ? qobject_cast<Control *>(under->toGraphicsObject()) : nullptr)
                c->setState(QStringLiteral("up"));
        }
        scrollTo(m_startOffset + dy);
        return true;
    }
    case QEvent::GraphicsSceneMouseRelease: {
        // Copied before the flags are cleared. Consuming the release keeps a drag that began on a
        // control from ending as a tap.
        const bool swallow = m_dragging;
        m_pressed = false;
        m_dragging = false;
        if (swallow)
            if (auto *c = under ? qobject_cast<Control *>(under->toGraphicsObject()) : nullptr)
                c->setState(QStringLiteral("up"));
        return swallow;
    }
    default: return false;
    }
}

bool DragScroll::sceneEventFilter(QGraphicsItem *watched, QEvent *event)
{
    return handle(event, watched);
}

void DragScroll::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    handle(event, nullptr);
    // Accepting the press makes the scroller the mouse grabber, so the moves and the release come
    // here too.
    event->accept();
}

void DragScroll::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    handle(event, nullptr);
}

void DragScroll::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    handle(event, nullptr);
}

} // namespace ardevo
