/*
 * Draws the still pieces that a step's text is composed with: field boxes, cards, warning marks,
 * and the grounds behind safety lines and values. Each draw() asks Scheme::current() when it runs,
 * so its colours can follow sun mode. The card takes presses, while the other drawn pieces accept
 * no mouse button and let presses through to what lies beneath. The text layer itself paints
 * nothing and only carries its children.
 */
#include "shell/textlayer.h"

#include "render/scheme.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ardevo {

TextLayer::TextLayer(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setObjectName(name);
    // Tells Qt to skip painting this item; its children are still drawn.
    setFlag(ItemHasNoContents);
}

FieldSlot::FieldSlot(const QString &name, QSizeF size, QGraphicsItem *parent)
    : StillArt(QStringLiteral("fieldslot"), size, parent)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::NoButton);
}

void FieldSlot::draw(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const Scheme &scheme = Scheme::current();
    painter->setPen(QPen(scheme.adapt(QColor(0x1b, 0x3a, 0x5c)), scheme.sun() ? 4 : 3));
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(boundingRect().adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
}

Card::Card(const QString &name, QSizeF size, QGraphicsItem *parent)
    : StillArt(QStringLiteral("card"), size, parent)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::AllButtons);
}

void Card::draw(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF r = box();
    const Scheme &scheme = Scheme::current();
    painter->setPen(Qt::NoPen);
    // The shadow goes first so that the card covers all but its lower edge. It is shifted 6 units
    // down, within the 10 that boundingRect() adds below the box; a shift beyond 10 needs a larger
    // margin there, or traces of the shadow can stay behind when the card hides.
    painter->setBrush(QColor(0, 0, 0, scheme.sun() ? 255 : 60));
    painter->drawRoundedRect(r.translated(0, 6), 20, 20);
    painter->setPen(QPen(scheme.adapt(QColor(0x1b, 0x3a, 0x5c)), scheme.sun() ? 5 : 4));
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(r.adjusted(2, 2, -2, -2), 20, 20);
}

void Card::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // A card is solid: a tap that misses its controls must not reach the page beneath.
    event->accept();
}

WarningMark::WarningMark(QGraphicsItem *parent)
    : StillArt(QStringLiteral("warningmark"), QSizeF(30, 28), parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void WarningMark::draw(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(15, 1);
    tri.lineTo(29, 27);
    tri.lineTo(1, 27);
    tri.closeSubpath();
    // In the sun the mark is a solid black triangle with a white sign: its
    // shape says "safety", not its yellow.
    const bool sun = Scheme::current().sun();
    const QColor ink(QRgb(Scheme::sunInk)), paper(QRgb(Scheme::sunPaper));
    painter->setPen(QPen(sun ? ink : QColor(0x8a, 0x0f, 0x0f), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(sun ? ink : QColor(0xff, 0xd2, 0x3f));
    painter->drawPath(tri);
    painter->setPen(QPen(sun ? paper : QColor(0x1a, 0x1a, 0x1a), 3.5, Qt::SolidLine, Qt::RoundCap));
    // The sign is a stroke and a dot. Round caps extend each by half the 3.5 pen, so the stroke
    // ends at 19.75 and the dot starts at 21.25, leaving 1.5 units clear between them.
    painter->drawLine(QPointF(15, 9), QPointF(15, 18));
    painter->drawPoint(QPointF(15, 23));
}

SafetyBacking::SafetyBacking(QSizeF size, QGraphicsItem *parent)
    : StillArt(QStringLiteral("safetybacking"), size, parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void SafetyBacking::draw(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const bool sun = Scheme::current().sun();
    painter->setPen(QPen(sun ? QColor(QRgb(Scheme::sunInk)) : QColor(0x8a, 0x0f, 0x0f), sun ? 3 : 2));
    painter->setBrush(sun ? QColor(QRgb(Scheme::sunPaper)) : QColor(0xfd, 0xf1, 0xee));
    painter->drawRoundedRect(boundingRect().adjusted(1, 1, -1, -1), 8, 8);
}

ValueBox::ValueBox(QSizeF size, QGraphicsItem *parent) : StillArt(QStringLiteral("valuebox"), size, parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void ValueBox::draw(QPainter *painter) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const Scheme &scheme = Scheme::current();
    // The dark box is a ground for light words and returns before the ordinary look is painted;
    // sun mode gives it a paper outline on ink.
    if (m_dark) {
        painter->setPen(QPen(scheme.sun() ? QColor(QRgb(Scheme::sunPaper)) : QColor(0xf2, 0xb2, 0x33), 3));
        painter->setBrush(scheme.sun() ? QColor(QRgb(Scheme::sunInk)) : QColor(0x14, 0x28, 0x3c, 245));
        painter->drawRoundedRect(boundingRect().adjusted(1.5, 1.5, -1.5, -1.5), 22, 22);
        return;
    }
    painter->setPen(QPen(scheme.ink(), scheme.sun() ? 3.5 : 2.5));
    painter->setBrush(QColor(255, 255, 255, scheme.sun() ? 255 : 235));
    // Half the pen falls outside the path, so the 1.25 inset puts the outer edge of the normal 2.5
    // outline exactly on the bounding rect.
    painter->drawRoundedRect(boundingRect().adjusted(1.25, 1.25, -1.25, -1.25), 10, 10);
}

} // namespace ardevo
