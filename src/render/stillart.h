#pragma once
#include "render/artcache.h"
#include "render/scheme.h"

#include <QGraphicsObject>

namespace ardevo {

// Drawn art that only changes when the item says so: painted once per device
// scale into the shared art cache, copied to the screen after that. Boxes
// and strips as large as the About pane cost more to fill again at every
// frame of a slide than everything else on it together.
//
// The art is drawn in a box of its size; its kind, size and variant name it
// in the cache, so equal boxes of one kind share their images.
class StillArt : public QGraphicsObject {
public:
    StillArt(const QString &kind, QSizeF size, QGraphicsItem *parent = nullptr)
        : QGraphicsObject(parent), m_kind(kind), m_size(size)
    {}
    QRectF boundingRect() const override { return box(); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) final
    {
        ArtCache::paint(painter, boundingRect(), artKey(), m_trace, this,
                           [this](QPainter *into) { draw(into); });
    }

protected:
    // The box the art is drawn in, in item units.
    QRectF box() const { return QRectF(QPointF(0, 0), m_size); }
    void setArtSize(QSizeF size)
    {
        prepareGeometryChange();
        m_size = size;
    }
    // The drawing, in item units, inside boundingRect().
    virtual void draw(QPainter *painter) const = 0;
    // What else than its size changes the drawing ("" when nothing does).
    virtual QString variant() const { return {}; }

private:
    QString artKey() const
    {
        return QStringLiteral("%1:%2x%3:%4%5")
            .arg(m_kind)
            .arg(m_size.width())
            .arg(m_size.height())
            .arg(variant(), Scheme::current().sun() ? QStringLiteral(":sun") : QString());
    }

    QString m_kind;
    QSizeF m_size;
    ArtCache::Trace m_trace;
};

} // namespace ardevo
