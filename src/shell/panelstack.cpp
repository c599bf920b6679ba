/*
 * Builds the stack of tinted bands for a step page. The constructor gets positions and heights
 * from layout() and tints from colorFor(), makes four panels and parents just the first m_n, so
 * the rest exist without being shown. Shown panels are deleted with the stack as its child items;
 * the destructor deletes the others.
 */
#include "shell/panelstack.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace ardevo {

QColor COLORTEMPLATE::colorFor(const QString &code, int panel)
{
    if (code == QLatin1String("G"))
        return QColor(QRgb(green));
    if (code == QLatin1String("B"))
        return QColor(QRgb(blue));
    if (code == QLatin1String("Y"))
        return QColor(QRgb(yellow));
    if (code == QLatin1String("P"))
        return QColor(QRgb(purple));
    // The QRgb constructor would drop the alpha and give opaque black, so the clear colour is
    // built from four components. On panels 2 to 4, N falls through to the art's colour.
    if (code == QLatin1String("N") && panel == 1)
        return QColor(0, 0, 0, 0);
    return artColor();
}

Panel::Panel(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::AllButtons);
}

void Panel::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_color.alpha() == 0)
        return;
    painter->fillRect(boundingRect(), m_color);
}

void Panel::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Panels are solid for the finger even when tinted invisible.
    event->accept();
}

// Band n runs to the bottom, and a height given for it is ignored: with n 2 and t 300, band 2
// starts at 311 and is 630 high. Entries past n are filled in but do not describe shown bands.
std::array<QRectF, 4> ClassB2::layout(int n, qreal t, qreal u, qreal v)
{
    const qreal tops[4] = {0, t + space, t + u + 2 * space, t + u + v + 3 * space};
    const qreal heights[3] = {t, u, v};
    std::array<QRectF, 4> rects;
    for (int i = 0; i < 4; ++i) {
        const qreal h = (i + 1 == n) ? fullHeight - tops[i] : (i < 3 ? heights[i] : 0);
        rects[i] = QRectF(0, tops[i], 640, h);
    }
    return rects;
}

ClassB2::ClassB2(int n, qreal t, qreal u, qreal v, const QString &tint1, const QString &tint2,
                 const QString &tint3, const QString &tint4, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_n(qBound(1, n, 4))
{
    setObjectName(QStringLiteral("bhere"));
    setFlag(ItemHasNoContents);
    const QString tints[4] = {tint1, tint2, tint3, tint4};
    const auto rects = layout(m_n, t, u, v);
    for (int i = 0; i < 4; ++i) {
        auto *box = new Panel(QStringLiteral("box%1").arg(i + 1));
        box->setWidth(640);
        box->setColor(COLORTEMPLATE::colorFor(tints[i], i + 1));
        box->setPos(0, rects[i].top());
        box->setHeight(rects[i].height());
        m_boxes[i] = box;
        if (i < m_n)
            box->setParentItem(this);
    }
}

ClassB2::~ClassB2()
{
    // Panels past the count were made but never added; they are still ours.
    for (Panel *box : m_boxes) {
        if (box && !box->parentItem())
            delete box;
    }
}

QRectF ClassB2::panelRect(int i) const
{
    const Panel *b = m_boxes[i - 1];
    return QRectF(b->pos(), QSizeF(640, b->height()));
}

} // namespace ardevo
