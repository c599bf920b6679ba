#include "render/artcache.h"

#include "render/stage.h"

#include <QGraphicsObject>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <bit>
#include <cmath>

namespace ardevo {

namespace {

// Exact and cheap: the bits of the number, not its decimal digits (printing
// 17 significant digits took longer than some of the drawings it names).
QString number(qreal v)
{
    return QString::number(std::bit_cast<quint64>(v), 36);
}

// Copies the image so that its pixels land one to one on device pixels at `pos`.
void blit(QPainter *painter, const QImage &image, QPoint pos, qreal opacity)
{
    // world: item -> logical; device: item -> device pixels. What lies between
    // (the device pixel ratio, a redirection) is kept.
    const QTransform between = painter->worldTransform().inverted() * painter->deviceTransform();
    painter->save();
    painter->setWorldTransform(QTransform::fromTranslate(pos.x(), pos.y()) * between.inverted());
    painter->setOpacity(opacity);
    painter->drawImage(QPointF(0, 0), image);
    painter->restore();
}

// Whether all of `bounds` (item units) is being painted: neither the exposed
// part of the window nor a clipping parent leaves some of it out.
bool shownWhole(QPainter *painter, const QRectF &bounds)
{
    if (painter->hasClipping() && !painter->clipBoundingRect().contains(bounds))
        return false;
    const QRegion exposed = painter->paintEngine()->systemClip();
    return exposed.isEmpty() ||
           exposed.boundingRect().contains(painter->deviceTransform().mapRect(bounds).toAlignedRect());
}

} // namespace

ArtCache::ArtCache() : ArtCache(Shares{}) {}

ArtCache::ArtCache(const Shares &shares)
    : m_still(shares.still), m_pictures(shares.pictures), m_read(shares.read)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { settleNow(); });
}

ArtCache::~ArtCache() = default;

ArtCache *ArtCache::of(const QGraphicsItem *item)
{
    auto *stage = item ? dynamic_cast<StageScene *>(item->scene()) : nullptr;
    return stage ? stage->art() : nullptr;
}

const ArtCache::Entry *ArtCache::stillImage(const QString &key)
{
    Entry *e = m_still.object(key);
    if (e)
        e->rests = m_rests;
    return e;
}

void ArtCache::rest()
{
    const QList<QString> keys = m_still.keys();
    for (const QString &key : keys)
        if (const Entry *e = m_still.object(key); e && e->rests < m_rests)
            m_still.remove(key);
    ++m_rests;
}

void ArtCache::clear()
{
    m_still.clear();
    m_pictures.clear();
    m_read.clear();
}

void ArtCache::settleLater(QGraphicsObject *item)
{
    if (item && !m_moved.contains(item))
        m_moved.append(item);
    m_settle.start();
}

void ArtCache::settled(QGraphicsObject *item)
{
    if (m_moved.isEmpty())
        return;
    m_moved.removeAll(item);
    m_moved.removeAll(nullptr);
    if (m_moved.isEmpty())
        m_settle.stop();
}

void ArtCache::settleNow()
{
    m_settle.stop();
    const auto items = std::exchange(m_moved, {});
    for (const QPointer<QGraphicsObject> &item : items)
        if (item)
            item->update();
}

QImage ArtCache::picture(const QString &key)
{
    const Entry *e = m_pictures.object(key);
    return e ? e->image : QImage();
}

void ArtCache::keepPicture(const QString &key, const QImage &picture)
{
    auto e = std::make_unique<Entry>();
    e->image = picture;
    m_pictures.insert(key, e.release(), qMax<qsizetype>(1, picture.sizeInBytes()));
}

void ArtCache::paint(QPainter *painter, const QRectF &bounds, const QString &key, Trace &trace,
                     QGraphicsObject *item, const Draw &draw, Keep keep)
{
    if (ArtCache *cache = of(item))
        cache->paintThrough(painter, bounds, key, trace, item, draw, keep);
    else
        draw(painter);
}

void ArtCache::paintThrough(QPainter *painter, const QRectF &bounds, const QString &key, Trace &trace,
                            QGraphicsObject *item, const Draw &draw, Keep keep)
{
    const QTransform device = painter->deviceTransform();
    const QPaintEngine *engine = painter->paintEngine();
    if (!m_enabled || !engine || engine->type() != QPaintEngine::Raster ||
        device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 || bounds.isEmpty() ||
        !painter->worldTransform().isInvertible()) {
        draw(painter);
        return;
    }
    const qreal sx = device.m11(), sy = device.m22();
    const QPoint whole(int(std::floor(device.dx())), int(std::floor(device.dy())));
    const QPointF phase(device.dx() - whole.x(), device.dy() - whole.y());
    const qreal opacity = painter->opacity();
    const bool first = trace.lastOpacity < 0;
    const bool samePlace = phase == trace.lastPhase;
    const bool still = first || (samePlace && opacity == trace.lastOpacity);
    const bool sameScale = trace.lastScale == QPointF(sx, sy);
    const bool wasMoving = trace.moving;
    trace.lastPhase = phase;
    trace.lastOpacity = opacity;
    trace.lastScale = QPointF(sx, sy);
    trace.moving = !still;
    // A paint that lands exactly as a direct drawing needs no redraw once the
    // item rests; one that only approximates it (an image moved to the nearest
    // pixel, or faded as one layer) gets one.
    auto exactNow = [&] {
        if (settling() && shownWhole(painter, bounds))
            settled(item);
    };
    if (still && keep == Keep::WhileMoving) {
        draw(painter);
        exactNow();
        return;
    }

    // The hints are part of the pixels: a painter without anti-aliasing gets its own images.
    const QString base = key + QLatin1Char('|') + QString::number(int(painter->renderHints())) +
                         QLatin1Char('|') + number(sx) + QLatin1Char(',') + number(sy) + QLatin1Char('|') +
                         number(bounds.x()) + QLatin1Char(',') + number(bounds.y()) + QLatin1Char(',') +
                         number(bounds.width()) + QLatin1Char(',') + number(bounds.height());
    auto fullKey = [&](qreal alpha) {
        return base + QLatin1Char('@') + number(phase.x()) + QLatin1Char(',') + number(phase.y()) +
               QLatin1Char(',') + number(alpha);
    };
    // The image under `full`, when it has been drawn.
    auto find = [&](const QString &full) -> const Entry * {
        const Entry *found = stillImage(full);
        if (found)
            trace.key = full;
        return found;
    };
    // The exact image at this sub-pixel position and `alpha`, when it has been drawn.
    auto kept = [&](qreal alpha) { return find(fullKey(alpha)); };
    // The same, drawn when missing (null when it is larger than the whole cache).
    auto exact = [&](qreal alpha) -> const Entry * {
        const QString full = fullKey(alpha);
        if (const Entry *found = find(full))
            return found;
        const QTransform toImage(sx, 0, 0, sy, phase.x(), phase.y());
        // Room for anti-aliased edges and strokes that reach past the bounds.
        const QRect area = toImage.mapRect(bounds).toAlignedRect().adjusted(-2, -2, 2, 2);
        auto made = std::make_unique<Entry>();
        made->image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        made->image.fill(Qt::transparent);
        made->offset = area.topLeft();
        made->rests = m_rests;
        {
            QPainter into(&made->image);
            into.setRenderHints(painter->renderHints());
            into.setOpacity(alpha);
            into.setTransform(toImage * QTransform::fromTranslate(-area.x(), -area.y()));
            draw(&into);
        }
        const qsizetype cost = made->image.sizeInBytes();
        Entry *entry = made.release();
        if (!m_still.insert(full, entry, cost))
            return nullptr; // insert has deleted it
        trace.key = full;
        return entry;
    };

    if (!still) {
        // Moving or fading out: the image it has, to the nearest pixel, faded as one layer.
        const Entry *last =
            trace.key.startsWith(base + QLatin1Char('@')) ? stillImage(trace.key) : nullptr;
        if (last && trace.opacity > 0 && opacity <= trace.opacity) {
            const QPoint at(int(std::lround(device.dx() - trace.phase.x())),
                            int(std::lround(device.dy() - trace.phase.y())));
            blit(painter, last->image, at + last->offset, opacity / trace.opacity);
            // Back where and as its image was drawn (a control released), it is exact.
            if (phase == trace.phase && opacity == trace.opacity)
                exactNow();
            else
                settleLater(item);
            return;
        }
        // Fading in where it stands: its resting image, faded as one layer; the
        // last frame of the fade finds it drawn.
        if (samePlace && opacity > 0 && opacity < 1) {
            if (const Entry *resting = exact(1.0)) {
                trace.phase = phase;
                trace.opacity = 1.0;
                blit(painter, resting->image, whole + resting->offset, opacity);
                settleLater(item);
                return;
            }
        }
        // The first change after rest may be all there is (a title moved to its
        // two-line place, a control's pressed look): art that is cheap to draw is
        // drawn where it goes, and gets an image only if it moves on.
        if (!wasMoving && keep == Keep::WhileMoving) {
            draw(painter);
            exactNow();
            return;
        }
        // Starting to move with no image yet: made now, at this place, and moved from the next frame.
        if (sameScale && opacity > 0) {
            if (const Entry *made = exact(opacity)) {
                trace.phase = phase;
                trace.opacity = opacity;
                blit(painter, made->image, whole + made->offset, 1.0);
                exactNow();
                return;
            }
        }
        draw(painter); // zooming: every frame is a new scale, not worth keeping
        exactNow();
        return;
    }

    // At rest. An image already drawn is copied. Otherwise the art is drawn where
    // it goes on its first showing: filling a new image, drawing into it and
    // copying it costs two to three times as much on a page's first frame (more
    // memory to touch than drawing), and a page the technician has not seen yet
    // is what a tap shows. It gets its image when it is painted whole again
    // (a pop-up closed over it, the window shown again); a part of it exposed
    // again (a control pressed beside it) is drawn, clipped, where it goes.
    const Entry *entry = kept(opacity);
    if (!entry && !first && shownWhole(painter, bounds))
        entry = exact(opacity);
    if (!entry) {
        draw(painter);
        exactNow();
        return;
    }
    trace.phase = phase;
    trace.opacity = opacity;
    blit(painter, entry->image, whole + entry->offset, 1.0);
    exactNow();
}

} // namespace ardevo
