#include "reference/sheetitem.h"

#include "reference/sheetart.h"
#include "render/artcache.h"
#include "render/svgart.h"
#include "render/svgwords.h"
#include "runtime/background.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <cmath>

namespace ardevo {

namespace {
qreal deviceScale(const QTransform &t)
{
    return std::sqrt(t.m11() * t.m11() + t.m12() * t.m12());
}

// What lies outside the viewport is not shown, also beside a stage that does
// not fill a wide window. Clipped while painting: a clipping parent would
// keep a stale clip for hit tests once the sheet moves.
void clipToViewport(QPainter *painter, const QGraphicsItem *item, const QRectF &viewport,
                    const QGraphicsItem *container)
{
    painter->setClipRect(item->mapRectFromItem(container, viewport), Qt::IntersectClip);
}

constexpr auto pictureHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

// Pictures of sheets at rest are kept in the art cache, by art and
// resolution, so that a sheet opened again is exact from its first frame;
// zoomed pictures never are.
QString keyOf(const SheetArt &art, qreal resolution)
{
    return QStringLiteral("sheet:") + art.symbol + QLatin1Char('/') + art.sheet + QLatin1Char(':') +
           QString::number(art.serial, 36) + QLatin1Char('@') + QString::number(resolution, 'g', 17);
}
} // namespace

SheetItem::SheetItem(std::shared_ptr<const SheetArt> art, ArtCache &cache, Background &workers,
                     QGraphicsItem *parent)
    : QGraphicsObject(parent), m_art(std::move(art)), m_cache(cache), m_workers(workers)
{
    setObjectName(m_art->sheet);
    const QSizeF size = m_art->sheetRect.size();
    m_bounds = QRectF(QPointF(-size.width() / 2, -size.height() / 2), size);
    setPos(m_art->sheetRect.center());
    setAcceptedMouseButtons(Qt::LeftButton);
    // A drag let go outside the viewport goes on following the pointer.
    setAcceptHoverEvents(true);
    for (int i = 0; i < m_art->controls.size(); ++i)
        new SheetControl(m_art, i, m_art->sheetRect.center(), this);
}

QList<Words> SheetItem::words() const
{
    if (!m_art->words)
        return {};
    QList<Words> out = m_art->words->readable(m_art->sheet);
    // Document units to the sheet's own, whose origin is its centre.
    const QTransform toSheet = m_art->toContainer * QTransform::fromTranslate(-m_art->sheetRect.center().x(),
                                                                              -m_art->sheetRect.center().y());
    for (Words &w : out) {
        w.rect = toSheet.mapRect(w.rect);
        w.order = toSheet.mapRect(w.order);
    }
    return out;
}

void SheetItem::setZooming(bool zooming)
{
    if (m_zooming == zooming)
        return;
    m_zooming = zooming;
    if (!zooming)
        update();
}

QImage SheetItem::drawPicture(QSvgRenderer &renderer, QSizeF size, qreal resolution)
{
    const QSize pixels(int(std::ceil(size.width() * resolution)), int(std::ceil(size.height() * resolution)));
    // Sheets are opaque paper: an opaque picture is copied, not blended.
    QImage picture(pixels, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHints(pictureHints);
    renderer.render(&p, QRectF(0, 0, size.width() * resolution, size.height() * resolution));
    return picture;
}

qreal SheetItem::mostResolution() const
{
    return std::sqrt(maxPicturePixels / (m_bounds.width() * m_bounds.height()));
}

void SheetItem::takePicture(QImage picture, qreal resolution, bool atRest)
{
    // Kept also when it arrives after the sheet has left the screen: the
    // next viewer of this sheet finds it.
    if (atRest)
        m_cache.keepPicture(keyOf(*m_art, resolution), picture);
    m_picture = std::move(picture);
    m_resolution = resolution;
    m_pendingJob = 0;
}

bool SheetItem::takeKept(qreal resolution)
{
    const QImage found = m_cache.picture(keyOf(*m_art, resolution));
    if (found.isNull())
        return false;
    m_picture = found;
    m_resolution = resolution;
    m_pendingJob = 0;
    return true;
}

void SheetItem::renderPicture(qreal resolution)
{
    takePicture(drawPicture(*m_art->plain, m_bounds.size(), resolution), resolution, scale() == 1);
}

void SheetItem::renderInBackground(qreal resolution)
{
    if (m_pendingJob && std::abs(m_pendingResolution - resolution) < 1e-3)
        return;
    const int job = ++m_jobs;
    m_pendingJob = job;
    m_pendingResolution = resolution;
    const QByteArray svg = m_art->plainSvg;
    const QRectF view = m_art->paper;
    const QSizeF size = m_bounds.size();
    const bool atRest = scale() == 1;
    m_workers.run(this, [this, svg, view, size, resolution, job, atRest]() -> Background::Answer {
        // A renderer of its own: the shared one belongs to the interface thread.
        QSvgRenderer renderer(svg);
        renderer.setViewBox(view);
        QImage picture = drawPicture(renderer, size, resolution);
        // Run only while the sheet lives.
        return [this, picture = std::move(picture), resolution, job, atRest]() mutable {
            // A later zoom may have asked for another picture meanwhile.
            if (m_pendingJob != job)
                return;
            takePicture(std::move(picture), resolution, atRest);
            update();
        };
    });
}

void SheetItem::prepare()
{
    if (!m_picture.isNull() || !scene() || scene()->views().isEmpty())
        return;
    const QGraphicsView *view = scene()->views().first();
    const qreal ratio = view->viewport()->devicePixelRatioF();
    const qreal target =
        std::min(deviceScale(sceneTransform() * view->viewportTransform()) * ratio, mostResolution());
    if (!takeKept(target))
        renderInBackground(target);
}

void SheetItem::putAway()
{
    m_picture = QImage();
    m_resolution = 0;
}

void SheetItem::drawDraft(QPainter *painter, const QTransform &toPixels, qreal resolution) const
{
    painter->setRenderHints(pictureHints);
    if (resolution > 0) {
        // Where the picture will lie, pixel for pixel, so that nothing moves when it comes.
        painter->setWorldTransform(toPixels);
        m_art->draft->render(painter, QRectF(QPointF(0, 0), m_bounds.size() * resolution));
    } else {
        m_art->draft->render(painter, m_bounds);
    }
}

void SheetItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QTransform device = painter->deviceTransform();
    const qreal wanted = deviceScale(device);
    const qreal target = std::min(wanted, mostResolution());
    if (!m_zooming && (m_picture.isNull() || std::abs(target - m_resolution) > 0.01 * target) &&
        !takeKept(target)) {
        // The first picture always takes a worker; a sharper one does on a real clock.
        if (m_picture.isNull() || m_background)
            renderInBackground(target);
        else
            renderPicture(target);
    }
    painter->save();
    if (parentItem())
        clipToViewport(painter, this, m_art->metric, parentItem());

    const bool upright = std::abs(device.m12()) < 1e-9 && std::abs(device.m21()) < 1e-9 && device.m11() > 0;
    // One picture pixel on one device pixel: a plain copy, which is what
    // keeps a drag cheap on a software-drawn screen.
    QTransform toPixels;
    if (upright) {
        const QPointF corner = device.map(m_bounds.topLeft());
        toPixels = QTransform::fromTranslate(std::round(corner.x()), std::round(corner.y())) *
                   device.inverted() * painter->worldTransform();
    }
    if (m_picture.isNull()) {
        drawDraft(painter, toPixels, upright ? wanted : 0);
    } else if (upright && std::abs(wanted - m_resolution) < 1e-3) {
        painter->setWorldTransform(toPixels);
        painter->drawImage(QPointF(0, 0), m_picture);
    } else {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(m_bounds, m_picture);
    }
    painter->restore();
}

// Where the pointer is, from the scene: the sheet itself moves under it.
QPointF SheetItem::inParent(QPointF scenePoint) const
{
    return parentItem() ? parentItem()->mapFromScene(scenePoint) : scenePoint;
}

void SheetItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    if (pressed)
        pressed(inParent(event->scenePos()));
}

void SheetItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (moved)
        moved(inParent(event->scenePos()));
}

void SheetItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (moved)
        moved(inParent(event->scenePos()));
}

void SheetItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (released)
        released(inParent(event->scenePos()));
}

SheetControl::SheetControl(std::shared_ptr<const SheetArt> art, int index, QPointF sheetOrigin,
                           QGraphicsItem *parent)
    : Control(art->controls.at(index).name, parent), m_art(std::move(art)), m_index(index),
      m_origin(sheetOrigin)
{}

QRectF SheetControl::rectOf(const QString &state) const
{
    const auto &states = m_art->controls.at(m_index).states;
    return states.value(state, states.value(QStringLiteral("up"))).translated(-m_origin);
}

QString SheetControl::element() const
{
    const QString name = m_art->controls.at(m_index).name;
    return m_art->controls.at(m_index).states.contains(state()) && state() != QLatin1String("up")
               ? name + QStringLiteral("__") + state()
               : name;
}

QRectF SheetControl::boundingRect() const
{
    return rectOf(QStringLiteral("up")).united(rectOf(state()));
}

void SheetControl::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QString id = element();
    if (parentItem() && parentItem()->parentItem())
        clipToViewport(painter, this, m_art->metric, parentItem()->parentItem());
    m_art->full->render(painter, id, rectOf(id == objectName() ? QStringLiteral("up") : state()));
}

} // namespace ardevo
