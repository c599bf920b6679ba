#include "shell/panelstack.h"

#include "render/scheme.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace ardevo {

QColor COLORTEMPLATE::colorFor(const QString &code, int panel)
{
    // In the sun every band is paper; the gaps between them keep them apart.
    if (Scheme::current().sun() && !(code == QLatin1String("N") && panel == 1))
        return QColor(QRgb(Scheme::sunPaper));
    if (code == QLatin1String("G"))
        return QColor(QRgb(green));
    if (code == QLatin1String("B"))
        return QColor(QRgb(blue));
    if (code == QLatin1String("Y"))
        return QColor(QRgb(yellow));
    if (code == QLatin1String("P"))
        return QColor(QRgb(purple));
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

std::array<QRectF, 4> ClassB2::layout(int count, const std::array<qreal, 3> &heights, qreal total)
{
    std::array<QRectF, 4> rects;
    qreal top = 0;
    for (int i = 0; i < 4; ++i) {
        // The last shown panel reaches down to the end of the content area.
        const qreal h = (i + 1 == count) ? total - top : (i < 3 ? heights[i] : 0);
        rects[i] = QRectF(0, top, 640, h);
        if (i < 3)
            top += heights[i] + space;
    }
    return rects;
}

ClassB2::ClassB2(int count, const std::array<qreal, 3> &heights, const std::array<QString, 4> &tints,
                 QGraphicsItem *parent, qreal total)
    : QGraphicsObject(parent), m_count(qBound(1, count, 4))
{
    setObjectName(QStringLiteral("bhere"));
    setFlag(ItemHasNoContents);
    const auto rects = layout(m_count, heights, total);
    for (int i = 0; i < 4; ++i) {
        auto *box = new Panel(QStringLiteral("box%1").arg(i + 1));
        box->setWidth(640);
        box->setColor(COLORTEMPLATE::colorFor(tints[i], i + 1));
        box->setPos(0, rects[i].top());
        box->setHeight(rects[i].height());
        m_boxes[i] = box;
        if (i < m_count)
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
