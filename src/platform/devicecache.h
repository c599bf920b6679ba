#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

class QGraphicsObject;
class QPainter;

namespace ardevo {

// Still art kept as an image at the resolution of the device it is shown
// on and copied to the screen pixel for pixel. One cache serves the whole
// process, so a page built again for a later visit finds its art already
// drawn: what an item paints is named by a key (symbol and element, a
// button's face, a box's kind and size), and the same key at the same device
// scale, sub-pixel position and opacity gives the same pixels.
//
// An image is made when it will be used again, not on a first showing: art
// is drawn where it goes the first time an item is painted (drawing into a
// new image and copying it would cost two to three times as much on the
// frame a tap is waiting for), and gets its image when the item is painted
// whole again, moves or fades. An image another item made is copied at once.
//
// What moves or fades moves the image it has: while an item's position or
// opacity changes from one frame to the next, its image is copied to the
// nearest whole pixel and faded as one layer. Once it has been still for a
// moment it is drawn again exactly, so a page at rest looks exactly as it
// would drawn directly.
class DeviceCache {
public:
    // Per item: where and how it was last painted.
    struct Trace {
        QString key;   // cache entry of the last exact drawing
        QPointF phase; // sub-pixel position of that drawing
        qreal opacity = -1;
        QPointF lastPhase{-1, -1};
        qreal lastOpacity = -1;
        QPointF lastScale; // device scale of the last paint
    };
    using Draw = std::function<void(QPainter *)>;

    // What an image is kept for.
    enum class Keep {
        // Kept from its second whole showing, or as soon as another item of the
        // same key has an image: art that costs more to draw than to copy, or
        // that many items share (a symbol, a button face, a box).
        Always,
        // Kept only while the item moves or fades: art as cheap to draw as to
        // copy and seen on one page only (the words of a label). At rest it is
        // drawn where it goes; filling an image, drawing into it and copying it
        // would cost about twice that on the page's first frame and save nothing
        // on a page the technician has not seen yet.
        WhileMoving,
    };

    // Paints `draw` (item coordinates, inside `bounds`) through the cache.
    // Falls back to drawing directly when the painter is not a raster one or
    // the item is rotated or sheared.
    static void paint(QPainter *painter, const QRectF &bounds, const QString &key, Trace &trace,
                      QGraphicsObject *item, const Draw &draw, Keep keep = Keep::Always);

    // Drops every image (tests start from an empty cache).
    static void clear();
    // Off: everything is drawn directly, as a reference to compare with.
    static void setEnabled(bool enabled);
    static bool isEnabled();
};

} // namespace ardevo
