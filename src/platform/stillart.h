#pragma once
#include "platform/devicecache.h"

#include <QGraphicsObject>

namespace ardevo {

// Drawn art that only changes when the item says so: painted once per device
// scale into the shared art cache, copied to the screen after that. Boxes
// and strips as large as the About pane cost more to fill again at every
// frame of a slide than everything else on it together.
class StillArt : public QGraphicsObject {
public:
    using QGraphicsObject::QGraphicsObject;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) final
    {
        DeviceCache::paint(painter, boundingRect(), artKey(), m_trace, this,
                           [this](QPainter *into) { draw(into); });
    }

protected:
    // The drawing, in item units, inside boundingRect().
    virtual void draw(QPainter *painter) const = 0;
    // Names what draw() draws: equal keys must mean equal drawings.
    virtual QString artKey() const = 0;

private:
    DeviceCache::Trace m_trace;
};

} // namespace ardevo
