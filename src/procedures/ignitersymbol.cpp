/*
 * Draws an igniter picture as a rounded card with the SVG art centred in it, and marks the chosen
 * one with a separate child item. The mark is built hidden with the symbol, and setChosen only
 * switches its visibility, so the card's own painting knows nothing of the choice. Pressed
 * feedback and taps apply only to choosable symbols.
 */
#include "procedures/ignitersymbol.h"

#include "render/symbollibrary.h"

#include "render/scheme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace ardevo {

namespace {
// The mark of the chosen type: a heavy ring around the picture.
class Outline : public QGraphicsObject {
public:
    Outline(QSizeF size, QGraphicsItem *parent) : QGraphicsObject(parent), m_size(size)
    {
        setObjectName(QStringLiteral("outline"));
        // Lets a press on the ring or badge through to the symbol beneath, so a chosen picture can
        // still be tapped.
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size).adjusted(-4, -4, 4, 4); }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(Tone{0x0b5cd6}.colour(), 8));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(QPointF(0, 0), m_size).adjusted(2, 2, -2, -2), 18, 18);
        // A check mark in the corner, so the choice reads without colour too.
        const QRectF badge(m_size.width() - 58, 10, 48, 48);
        p->setPen(Qt::NoPen);
        p->setBrush(Tone{0x0b5cd6}.colour());
        p->drawEllipse(badge);
        p->setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = badge.center();
        p->drawPolyline(QPolygonF{c + QPointF(-12, 1), c + QPointF(-3, 10), c + QPointF(13, -9)});
    }

private:
    QSizeF m_size;
};
} // namespace

IgniterSymbol::IgniterSymbol(const QString &name, std::shared_ptr<QSvgRenderer> art, QSizeF size,
                             bool choosable, QGraphicsItem *parent)
    : Control(name, parent), m_size(size), m_choosable(choosable), m_art(std::move(art))
{
    if (!choosable) {
        setAcceptedMouseButtons(Qt::NoButton);
        unsetCursor();
    }
    // Owned through the parent link, so it goes when the symbol does.
    m_outline = new Outline(size, this);
    m_outline->setZValue(1);
    m_outline->hide();
}

void IgniterSymbol::setChosen(bool chosen)
{
    m_outline->setVisible(chosen);
}

void IgniterSymbol::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    p->setRenderHint(QPainter::Antialiasing);
    // The inset of 2 keeps the outer half of the 3-unit border, 1.5 units, inside the bounding
    // rectangle.
    const QRectF r = boundingRect().adjusted(2, 2, -2, -2);
    const bool down = m_choosable && state() == QLatin1String("down");
    p->setPen(QPen(QColor(0x1a, 0x1a, 0x1a), 3));
    p->setBrush(down ? Tone{0xdce8f7}.colour() : QColor(Qt::white));
    p->drawRoundedRect(r, 18, 18);
    if (m_art && m_art->isValid()) {
        // The drawing keeps its proportions inside the card.
        QSizeF art = m_art->viewBoxF().size();
        // For a card 276 by 268 the room is 248 by 240, so art of 100 by 200 becomes 120 by 240
        // and is centred across the width.
        art.scale(r.adjusted(12, 12, -12, -12).size(), Qt::KeepAspectRatio);
        const QRectF at(r.center() - QPointF(art.width() / 2, art.height() / 2), art);
        m_art->render(p, at);
    }
}

} // namespace ardevo
