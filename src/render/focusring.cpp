/*
 * Strokes two touching rounded outlines around a rectangle and leaves the painter's state as it
 * was.
 */
#include "render/focusring.h"

#include <QPainter>
#include <QPainterPath>

namespace ardevo {

void FocusRing::paint(QPainter *painter, const QRectF &around) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    // The inner band hugs the control; the outer one lies around it.
    const QRectF innerBand =
        around.adjusted(-gap - band / 2, -gap - band / 2, gap + band / 2, gap + band / 2);
    // A pen straddles its path, hence the half bands. With gap 2 and band 4, the inner band covers
    // 2 to 6 units outside the rectangle and this one 6 to 10, matching reach().
    const QRectF outerBand = innerBand.adjusted(-band, -band, band, band);
    painter->setPen(QPen(outer, band));
    painter->drawRoundedRect(outerBand, radius + gap + 1.5 * band, radius + gap + 1.5 * band);
    painter->setPen(QPen(inner, band));
    painter->drawRoundedRect(innerBand, radius + gap + band / 2, radius + gap + band / 2);
    painter->restore();
}

} // namespace ardevo
