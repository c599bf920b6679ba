#pragma once
#include <QCache>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <any>
#include <functional>
#include <memory>

class QGraphicsItem;
class QGraphicsObject;
class QPainter;

namespace ardevo {

// The one cache of a guide's art, with one budget: still art kept as images
// at the resolution of the device, pictures drawn whole (a sheet at rest, a
// tall drawing), and art read once (a sheet's parsed drawing). The guide
// owns it and empties it with itself; items on its stage reach it through
// the stage (of()), and art drawn anywhere else is drawn directly.
//
// The budget has a share for each kind, by what it costs to make again:
// still art is drawn again in a fraction of a frame; a sheet's picture takes
// a worker several frames (a likeness stands in meanwhile); art read once (a
// sheet's parsed drawing, the reassembly drawing) blocks the interface for
// more than a frame. A walk through the guide's pages turns over far more
// still art than its share holds, and the sheets' pictures more than theirs:
// neither pushes out what costs more to make again. In each share what was
// used longest ago goes first.
//
// Still art: what an item paints is named by a key (symbol and element, a
// button's face, a box's kind and size), and the same key at the same device
// scale, sub-pixel position and opacity gives the same pixels, so a page
// built again for a later visit finds its art already drawn.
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
// would drawn directly. Only such approximations are drawn again: a change
// that is one jump (a title moved to its two-line place, a control's pressed
// look and back) is drawn exactly where it lands, and nothing is redrawn to
// the same pixels.
class ArtCache {
public:
    struct Shares {
        // One budget sized for a phone, whose system closes first the app
        // that holds the most: 34 MB in all, where a page's own items hold
        // a screen or two more. A screen of art is about 3 MB at 640 px and
        // 8 MB at 1080 px: this holds the page a slide leaves and the one it
        // brings on a 1080 px phone (with less, each frame of a slide draws
        // both again), and a few pages of a walk at 640 px.
        qsizetype still = 20 * 1024 * 1024;
        // The pictures of four sheets at 640 px, of one or two on a 1080 px
        // phone: the sheet just left is exact again when it is opened.
        qsizetype pictures = 8 * 1024 * 1024;
        // The reassembly drawing and the parsed drawings of the sheets last read.
        qsizetype read = 6 * 1024 * 1024;
    };

    ArtCache();
    explicit ArtCache(const Shares &shares);
    ~ArtCache();
    ArtCache(const ArtCache &) = delete;
    ArtCache &operator=(const ArtCache &) = delete;

    // The cache of the stage that shows `item`; none off the stage.
    static ArtCache *of(const QGraphicsItem *item);

    // Per item: where and how it was last painted.
    struct Trace {
        QString key;   // cache entry of the last exact drawing
        QPointF phase; // sub-pixel position of that drawing
        qreal opacity = -1;
        QPointF lastPhase{-1, -1};
        qreal lastOpacity = -1;
        QPointF lastScale; // device scale of the last paint
        bool moving = false; // the last paint changed place, opacity or scale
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

    // Paints `draw` (item coordinates, inside `bounds`) through the cache of
    // the item's stage, or directly where it has none. Drawn directly also
    // when the painter is not a raster one or the item is rotated or sheared.
    static void paint(QPainter *painter, const QRectF &bounds, const QString &key, Trace &trace,
                      QGraphicsObject *item, const Draw &draw, Keep keep = Keep::Always);

    // A picture kept whole under `key`; null when there is none.
    QImage picture(const QString &key);
    void keepPicture(const QString &key, const QImage &picture);

    // Art read once and shared while anyone holds it; `cost` is its share of
    // the budget, in bytes.
    template <class T>
    std::shared_ptr<const T> object(const QString &key)
    {
        Entry *e = m_read.object(key);
        const auto *held = e ? std::any_cast<std::shared_ptr<const T>>(&e->object) : nullptr;
        return held ? *held : nullptr;
    }
    template <class T>
    void keepObject(const QString &key, std::shared_ptr<const T> object, qsizetype cost)
    {
        auto e = std::make_unique<Entry>();
        e->object = std::move(object);
        m_read.insert(key, e.release(), qMax<qsizetype>(1, cost));
    }

    // Whether an item was last shown as an approximation and waits to be
    // drawn again exactly, a moment after it stops moving.
    bool settling() const { return !m_moved.isEmpty(); }
    // Draws those items again now (what the moment's timer does).
    void settleNow();

    // The guide rests on a page: the still art not painted since it last
    // rested goes (pages the technician has left behind), so a guide at rest
    // holds the images of the page it shows and of the one it came from.
    void rest();

    // Drops everything (tests start from an empty cache).
    void clear();
    // Off: everything is drawn directly, as a reference to compare with. The
    // guide holds it off until its first frame.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    qsizetype budget() const { return m_still.maxCost() + m_pictures.maxCost() + m_read.maxCost(); }
    qsizetype used() const { return m_still.totalCost() + m_pictures.totalCost() + m_read.totalCost(); }

private:
    void paintThrough(QPainter *painter, const QRectF &bounds, const QString &key, Trace &trace,
                      QGraphicsObject *item, const Draw &draw, Keep keep);

    struct Entry {
        QImage image;
        QPoint offset; // image top left from the whole-pixel part of the item's origin
        std::any object;
        quint64 rests = 0; // the rests before it was last painted
    };
    // A still image by its key, marked painted now.
    const Entry *stillImage(const QString &key);
    // Repaints items that were last shown as an approximation, once they have
    // stopped moving, so their resting frame is drawn exactly.
    void settleLater(QGraphicsObject *item);
    // Forgets that redraw: the item was just painted whole, exactly.
    void settled(QGraphicsObject *item);

    QCache<QString, Entry> m_still;    // still art's images
    QCache<QString, Entry> m_pictures; // pictures drawn whole
    QCache<QString, Entry> m_read;     // art read once
    bool m_enabled = true;
    quint64 m_rests = 0;
    QTimer m_settle;
    QList<QPointer<QGraphicsObject>> m_moved;
};

} // namespace ardevo
