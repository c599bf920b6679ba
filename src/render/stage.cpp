#include "render/stage.h"

#include "render/control.h"
#include "render/display.h"

#include <cmath>

#include <QEvent>
#include <QGestureEvent>
#include <QGraphicsObject>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>

namespace ardevo {

namespace {
class RootItem : public QGraphicsObject {
public:
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};
} // namespace

// A handler may activate another control (the driver taps from a script);
// the outer one is what is being activated again once the inner returns.
StageScene::Activation::Activation(StageScene *scene, Control *control) : m_scene(scene)
{
    if (!m_scene)
        return;
    m_before = m_scene->m_activating;
    m_scene->m_activating = control;
}

Control *StageScene::activating() const
{
    return m_activating;
}

StageScene::Activation::~Activation()
{
    if (m_scene)
        m_scene->m_activating = m_before;
}

Stage::Stage(QWidget *parent) : QGraphicsView(parent), m_scene(new StageScene(this))
{
    m_scene->setSceneRect(0, 0, width, height);
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_scene->setBackgroundBrush(QColor(0x14, 0x28, 0x3c));
    m_root = new RootItem;
    m_root->setObjectName(QStringLiteral("root"));
    m_scene->addItem(m_root);
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setBackgroundBrush(QColor(0x14, 0x28, 0x3c));
    setAlignment(Qt::AlignCenter);
    setMinimumSize(160, 274);
    resize(int(width * 0.75), int(height * 0.75));
    viewport()->grabGesture(Qt::PinchGesture);
    // The view paints its own opaque background over every exposed pixel; letting the
    // widget fill the viewport first cost a whole-screen fill on every frame.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void Stage::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
    emit resized();
}

bool Stage::viewportEvent(QEvent *event)
{
    // Trackpads send native zoom steps; touch screens send pinch gestures.
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            pinch(1.0 + g->value(), mapToScene(g->position().toPoint()));
            return true;
        }
    }
    // On a desktop the zoom is Ctrl + wheel (trackpads that do not send native
    // gestures send the same); a notch of the wheel is one tenth.
    if (event->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(event);
        if (w->modifiers() & Qt::ControlModifier) {
            const qreal notches = w->angleDelta().y() / 120.0;
            if (notches != 0)
                pinch(std::pow(1.1, notches), mapToScene(w->position().toPoint()));
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto *g = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(g->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                this->pinch(pinch->scaleFactor(), mapToScene(pinch->centerPoint().toPoint()));
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

bool Stage::pinch(qreal factor, QPointF at)
{
    for (QGraphicsItem *item : m_scene->items(at)) {
        if (!isShown(item))
            continue;
        for (QGraphicsItem *up = item; up; up = up->parentItem()) {
            if (auto *zooms = dynamic_cast<Pinchable *>(up)) {
                zooms->pinch(factor, at);
                return true;
            }
        }
    }
    return false;
}

QPointF Stage::toWidget(QPointF stagePoint) const
{
    return viewportTransform().map(stagePoint);
}

Stage *Stage::of(const QGraphicsItem *item)
{
    if (!item || !item->scene())
        return nullptr;
    for (QGraphicsView *view : item->scene()->views())
        if (auto *stage = qobject_cast<Stage *>(view))
            return stage;
    return nullptr;
}

QRect Stage::overlayRect(const QRectF &r) const
{
    const QPoint origin = viewport()->mapTo(this, QPoint(0, 0));
    const QPointF tl = toWidget(r.topLeft());
    const QPointF br = toWidget(r.bottomRight());
    return QRect(QPoint(int(std::lround(tl.x())), int(std::lround(tl.y()))) + origin,
                 QPoint(int(std::lround(br.x())) - 1, int(std::lround(br.y())) - 1) + origin);
}

qreal Stage::stageScale() const
{
    return transform().m11();
}

QImage Stage::grabStage(qreal scale)
{
    // The window's own pixels include native widgets laid over the scene
    // (the reading field); fall back to the scene alone when nothing is shown.
    if (isVisible() && qFuzzyCompare(scale, stageScale()))
        return grab().toImage();
    QImage image(QSize(int(width * scale), int(height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(m_scene->backgroundBrush().color());
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    m_scene->render(&painter, QRectF(0, 0, image.width(), image.height()), m_scene->sceneRect());
    return image;
}

} // namespace ardevo
