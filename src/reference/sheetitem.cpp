#include "reference/sheetitem.h"

#include "reference/sheetart.h"

#include <QCoreApplication>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QThreadPool>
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
} // namespace

SheetItem::SheetItem(std::shared_ptr<const SheetArt> art, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_art(std::move(art))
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
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&p, QRectF(0, 0, size.width() * resolution, size.height() * resolution));
    return picture;
}

void SheetItem::renderPicture(qreal resolution)
{
    m_picture = drawPicture(*m_art->plain, m_bounds.size(), resolution);
    m_resolution = resolution;
    m_pendingJob = 0;
}

void SheetItem::renderInBackground(qreal resolution)
{
    if (m_pendingJob && std::abs(m_pendingResolution - resolution) < 1e-3)
        return;
    const int job = ++m_jobs;
    m_pendingJob = job;
    m_pendingResolution = resolution;
    QPointer<SheetItem> self(this);
    const QByteArray svg = m_art->plainSvg;
    const QRectF view = m_art->paper;
    const QSizeF size = m_bounds.size();
    QThreadPool::globalInstance()->start([self, svg, view, size, resolution, job] {
        // A renderer of its own: the shared one belongs to the interface thread.
        QSvgRenderer renderer(svg);
        renderer.setViewBox(view);
        QImage picture = drawPicture(renderer, size, resolution);
        QMetaObject::invokeMethod(
            qApp,
            [self, picture = std::move(picture), resolution, job]() mutable {
                // A later zoom may have asked for another picture meanwhile.
                if (!self || self->m_pendingJob != job)
                    return;
                self->m_picture = std::move(picture);
                self->m_resolution = resolution;
                self->m_pendingJob = 0;
                self->update();
            },
            Qt::QueuedConnection);
    });
}

void SheetItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QTransform device = painter->deviceTransform();
    const qreal wanted = deviceScale(device);
    const qreal most = std::sqrt(maxPicturePixels / (m_bounds.width() * m_bounds.height()));
    const qreal target = std::min(wanted, most);
    if (m_picture.isNull())
        renderPicture(target);
    else if (!m_zooming && std::abs(target - m_resolution) > 0.01 * target)
        m_background ? renderInBackground(target) : renderPicture(target);
    painter->save();
    if (parentItem())
        clipToViewport(painter, this, m_art->metric, parentItem());

    const bool upright = std::abs(device.m12()) < 1e-9 && std::abs(device.m21()) < 1e-9 && device.m11() > 0;
    if (upright && std::abs(wanted - m_resolution) < 1e-3) {
        // One picture pixel on one device pixel: a plain copy, which is what
        // keeps a drag cheap on a software-drawn screen.
        const QPointF corner = device.map(m_bounds.topLeft());
        const QTransform toPixels =
            QTransform::fromTranslate(std::round(corner.x()), std::round(corner.y())) * device.inverted() *
            painter->worldTransform();
        painter->setWorldTransform(toPixels);
        painter->drawImage(QPointF(0, 0), m_picture);
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(m_bounds, m_picture);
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
