#include "render/stage.h"
#include "render/scheme.h"

#include "render/control.h"
#include "render/display.h"
#include "render/readingorder.h"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QGraphicsObject>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QGraphicsSceneMouseEvent>
#include <QScreen>
#include <QTouchEvent>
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

bool StageScene::focusNextPrevChild(bool next)
{
    for (QGraphicsView *view : views())
        if (auto *stage = qobject_cast<Stage *>(view))
            return stage->moveFocus(next);
    return QGraphicsScene::focusNextPrevChild(next);
}

void StageScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    pressedAt = event->scenePos();
    if (Scheme::current().gloves && event->button() == Qt::LeftButton) {
        for (QGraphicsView *view : views()) {
            auto *stage = qobject_cast<Stage *>(view);
            Control *control = stage ? stage->touchedControl(event->scenePos()) : nullptr;
            if (!control)
                continue;
            // Pressed where the control itself is, the press reaches it as any other does.
            const QPointF onIt = control->mapToScene(control->focusRect().center());
            // The scene finds what lies under a press by where it is on the screen.
            const QPoint onScreen = stage->viewport()->mapToGlobal(stage->mapFromScene(onIt));
            event->setScenePos(onIt);
            event->setScreenPos(onScreen);
            event->setButtonDownScenePos(Qt::LeftButton, onIt);
            event->setButtonDownScreenPos(Qt::LeftButton, onScreen);
            break;
        }
    }
    QGraphicsScene::mousePressEvent(event);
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
    m_scene->setBackgroundBrush(Scheme::current().window());
    m_root = new RootItem;
    m_root->setObjectName(QStringLiteral("root"));
    m_scene->addItem(m_root);
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setBackgroundBrush(Scheme::current().window());
    setAlignment(Qt::AlignCenter);
    setMinimumSize(160, 274);
    resize(int(width * 0.75), int(height * 0.75));
    // Fingers come to the stage as touch points: one finger presses, moves
    // and releases as the pointer does, two fingers pinch (touch()).
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // The view paints its own opaque background over every exposed pixel; letting the
    // widget fill the viewport first cost a whole-screen fill on every frame.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Keys and presses anywhere in the window (a field is a widget of its
    // own) tell whether the focus is drawn.
    setFocusPolicy(Qt::StrongFocus);
    qApp->installEventFilter(this);
}

void Stage::schemeChanged()
{
    m_scene->setBackgroundBrush(Scheme::current().window());
    setBackgroundBrush(Scheme::current().window());
    viewport()->update();
}

qreal Stage::unitsPerMillimetre() const
{
    if (m_unitsPerMm > 0)
        return m_unitsPerMm;
    const QScreen *screen = this->screen();
    const qreal pixelsPerMm = (screen ? screen->physicalDotsPerInch() : 96) / 25.4;
    const qreal scale = stageScale();
    return scale > 0 ? pixelsPerMm / scale : pixelsPerMm;
}

namespace {

// Whether a press at the control's centre would reach it: nothing solid over it.
bool onTop(const QGraphicsScene *scene, Control *control)
{
    const QPointF centre = control->mapToScene(control->focusRect().center());
    for (QGraphicsItem *item : scene->items(centre)) {
        if (!item->isVisible() || !(item->acceptedMouseButtons() & Qt::LeftButton))
            continue;
        return item == control || control->isAncestorOf(item);
    }
    return false;
}

} // namespace

QList<Stage::TouchArea> Stage::touchAreas() const
{
    QList<TouchArea> areas;
    const bool gloves = Scheme::current().gloves;
    const qreal target = gloves ? gloveTarget * unitsPerMillimetre() : 0;
    for (QGraphicsItem *item : m_scene->items()) {
        auto *control = dynamic_cast<Control *>(item);
        if (!control || !control->isVisible() || !onTop(m_scene, control))
            continue;
        QRectF r = control->mapRectToScene(control->focusRect());
        if (r.width() < target)
            r.adjust(-(target - r.width()) / 2, 0, (target - r.width()) / 2, 0);
        if (r.height() < target)
            r.adjust(0, -(target - r.height()) / 2, 0, (target - r.height()) / 2);
        areas.append({control, r});
    }
    // Where two grown areas meet, each keeps its side of the line half-way
    // between the controls: a press between them goes to the nearer.
    for (int i = 0; i < areas.size(); ++i) {
        for (int j = i + 1; j < areas.size(); ++j) {
            QRectF &a = areas[i].rect, &b = areas[j].rect;
            if (!a.intersects(b))
                continue;
            const QRectF ca = areas[i].control->mapRectToScene(areas[i].control->focusRect());
            const QRectF cb = areas[j].control->mapRectToScene(areas[j].control->focusRect());
            if (ca.intersects(cb))
                continue; // controls laid over each other: not ours to part
            // Part them along the axis on which the controls themselves stand apart the most.
            const qreal gapX = qMax(cb.left() - ca.right(), ca.left() - cb.right());
            const qreal gapY = qMax(cb.top() - ca.bottom(), ca.top() - cb.bottom());
            if (gapX >= gapY) {
                const bool aLeft = ca.right() <= cb.left();
                const qreal mid = aLeft ? (ca.right() + cb.left()) / 2 : (cb.right() + ca.left()) / 2;
                if (aLeft) {
                    a.setRight(qMin(a.right(), mid));
                    b.setLeft(qMax(b.left(), mid));
                } else {
                    b.setRight(qMin(b.right(), mid));
                    a.setLeft(qMax(a.left(), mid));
                }
            } else {
                const bool aAbove = ca.bottom() <= cb.top();
                const qreal mid = aAbove ? (ca.bottom() + cb.top()) / 2 : (cb.bottom() + ca.top()) / 2;
                if (aAbove) {
                    a.setBottom(qMin(a.bottom(), mid));
                    b.setTop(qMax(b.top(), mid));
                } else {
                    b.setBottom(qMin(b.bottom(), mid));
                    a.setTop(qMax(a.top(), mid));
                }
            }
        }
    }
    return areas;
}

Control *Stage::touchedControl(QPointF scenePoint) const
{
    // A press that lands on a control is that control's, gloves or not.
    for (QGraphicsItem *item : m_scene->items(scenePoint)) {
        if (!item->isVisible() || !(item->acceptedMouseButtons() & Qt::LeftButton))
            continue;
        for (QGraphicsItem *up = item; up; up = up->parentItem())
            if (auto *control = dynamic_cast<Control *>(up))
                return control;
        break;
    }
    for (const TouchArea &a : touchAreas())
        if (a.rect.contains(scenePoint))
            return a.control;
    return nullptr;
}

void Stage::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    // Not fitInView: it keeps a margin of two pixels on every side, a band of
    // the background down both edges of a phone's screen.
    const QSize area = viewport()->size();
    const qreal s = qMin(area.width() / width, area.height() / height);
    if (s > 0)
        setTransform(QTransform::fromScale(s, s));
    centerOn(m_scene->sceneRect().center());
    emit resized();
}

bool Stage::viewportEvent(QEvent *event)
{
    // Trackpads send native zoom steps; touch screens send touch points.
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            pinch(1.0 + g->value(), mapToScene(g->position().toPoint()));
            return true;
        }
    }
    // On a desktop the zoom is Ctrl + wheel (trackpads that do not send native
    // gestures send the same); a notch of the wheel is one tenth. The wheel
    // alone scrolls what is under the pointer, or pans a sheet or drawing.
    if (event->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(event);
        if (w->modifiers() & Qt::ControlModifier) {
            const qreal notches = w->angleDelta().y() / 120.0;
            if (notches != 0)
                pinch(std::pow(1.1, notches), mapToScene(w->position().toPoint()));
            return true;
        }
        constexpr qreal notch = 60; // window units a notch moves
        const QPointF turned = QPointF(w->angleDelta()) / 120.0 * notch;
        for (QGraphicsItem *item : m_scene->items(mapToScene(w->position().toPoint()))) {
            for (QGraphicsItem *up = item; up; up = up->parentItem()) {
                QGraphicsObject *obj = up->toGraphicsObject();
                if (auto *scrolls = obj ? dynamic_cast<Scrollable *>(obj) : nullptr) {
                    scrolls->scrollBy(turned.y());
                    return true;
                }
                if (auto *pans = obj ? dynamic_cast<Pinchable *>(obj) : nullptr) {
                    pans->pan(turned);
                    return true;
                }
            }
        }
    }
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (touch(static_cast<QTouchEvent *>(event)))
            return true;
        break;
    default: break;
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

namespace {
// The two fingers of a pinch: the first two down, in the order they landed.
std::pair<const QEventPoint *, const QEventPoint *> pinchPair(const QList<QEventPoint> &points)
{
    const QEventPoint *a = nullptr, *b = nullptr;
    for (const QEventPoint &p : points) {
        if (p.state() == QEventPoint::State::Released)
            continue;
        if (!a || p.id() < a->id()) {
            b = a;
            a = &p;
        } else if (!b || p.id() < b->id()) {
            b = &p;
        }
    }
    return {a, b};
}
} // namespace

bool Stage::touch(QTouchEvent *event)
{
    // A touchpad's fingers move the pointer; only a screen's are fingers on the stage.
    if (event->device() && event->device()->type() != QInputDevice::DeviceType::TouchScreen)
        return false;
    event->accept();
    const QList<QEventPoint> &points = event->points();
    if (event->type() == QEvent::TouchCancel) {
        cancelTouchPress();
        m_touch = {};
        return true;
    }
    if (event->type() == QEvent::TouchBegin) {
        m_touch = {};
        if (points.size() == 1) {
            m_touch.finger = points.first().id();
            m_touch.at = points.first().position();
            touchPointer(QEvent::MouseButtonPress, m_touch.at);
            m_touch.pressed = true;
        }
    }
    const auto [a, b] = pinchPair(points);
    if (a && b) {
        const qreal distance = QLineF(a->position(), b->position()).length();
        if (!m_touch.pinching || a->id() != m_touch.pinchIds.first || b->id() != m_touch.pinchIds.second) {
            // A second finger makes the touch a pinch: the first finger's
            // press is let go of without pressing what it was on.
            cancelTouchPress();
            m_touch.pinching = true;
            m_touch.pinchIds = {a->id(), b->id()};
            m_touch.distance = distance;
        } else if (m_touch.distance > 0 && distance > 0 && distance != m_touch.distance) {
            pinch(distance / m_touch.distance,
                  viewportTransform().inverted().map((a->position() + b->position()) / 2));
            m_touch.distance = distance;
        }
    } else if (m_touch.pressed) {
        for (const QEventPoint &p : points) {
            if (p.id() != m_touch.finger)
                continue;
            m_touch.at = p.position();
            if (p.state() == QEventPoint::State::Released) {
                m_touch.pressed = false;
                touchPointer(QEvent::MouseButtonRelease, m_touch.at);
            } else if (p.state() == QEventPoint::State::Updated) {
                touchPointer(QEvent::MouseMove, m_touch.at);
            }
        }
    }
    // The fingers that stay after a pinch press nothing until all are lifted.
    if (event->type() == QEvent::TouchEnd)
        m_touch = {};
    return true;
}

void Stage::touchPointer(QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent mouse(type, at, viewport()->mapTo(window(), at), viewport()->mapToGlobal(at), button, buttons,
                      QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(viewport(), &mouse);
}

void Stage::cancelTouchPress()
{
    if (!m_touch.pressed)
        return;
    m_touch.pressed = false;
    // What the finger held lets go as at a release (a drag ends, a sheet
    // settles), and the control under it is not pressed.
    m_cancellingPress = true;
    touchPointer(QEvent::MouseButtonRelease, m_touch.at);
    m_cancellingPress = false;
}

void Stage::keyPressEvent(QKeyEvent *event)
{
    // The control with the focus first (Return and Space press it), then
    // what moves on screen; the view's own scrolling has nothing to scroll.
    QCoreApplication::sendEvent(m_scene, event);
    if (event->isAccepted())
        return;
    if (moveContent(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    event->ignore();
}

bool Stage::focusNextPrevChild(bool next)
{
    // A field's Tab comes here through its parent.
    return moveFocus(next);
}

bool Stage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::FocusIn:
    case QEvent::FocusOut: break;
    case QEvent::WindowActivate:
        // A window shown or come back: the keyboard has a place on the page.
        if (watched == window())
            QMetaObject::invokeMethod(
                this, [this] { settleFocus(); }, Qt::QueuedConnection);
        return false;
    default: return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != window())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // A modifier held for a shortcut is not yet a key of the keyboard's.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
            setShowsFocus(true);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin: setShowsFocus(false); break;
    case QEvent::FocusIn:
        if (widget->parentWidget() == this && widget->property("stageField").toBool()) {
            updateFieldRing();
            emit focusMoved(widget);
        }
        break;
    case QEvent::FocusOut:
        if (widget->parentWidget() == this && widget->property("stageField").toBool())
            // After the field has let go of it: the focus has left it by then.
            QMetaObject::invokeMethod(
                this, [this] { updateFieldRing(); }, Qt::QueuedConnection);
        break;
    default: break;
    }
    return false;
}

void Stage::setFocusRing(const FocusRing &ring)
{
    m_ring = ring;
    if (auto *control = qobject_cast<Control *>(focusedPart()))
        control->updateFocusRing();
    m_fieldRing = QRectF();
    updateFieldRing();
}

void Stage::setShowsFocus(bool shows)
{
    if (shows == m_showsFocus)
        return;
    m_showsFocus = shows;
    if (QGraphicsItem *item = m_scene->focusItem())
        if (auto *control = qobject_cast<Control *>(item->toGraphicsObject()))
            control->updateFocusRing();
}

QWidget *Stage::focusedField() const
{
    QWidget *focused = window()->focusWidget();
    return focused && focused->parentWidget() == this && focused->property("stageField").toBool() &&
                   focused->isVisible()
               ? focused
               : nullptr;
}

QObject *Stage::focusedPart() const
{
    if (QWidget *field = focusedField())
        return field;
    if (QGraphicsItem *item = m_scene->focusItem())
        if (auto *control = qobject_cast<Control *>(item->toGraphicsObject()))
            return control;
    return nullptr;
}

namespace {
void focusPart(Stage *stage, QGraphicsScene *scene, const ScreenPart &part, Qt::FocusReason reason)
{
    if (part.field) {
        part.field->setFocus(reason);
        return;
    }
    if (!part.item)
        return;
    // The stage itself takes the focus for no reason of its own: given Tab,
    // its scene would go looking for the next item itself.
    if (!stage->hasFocus())
        stage->setFocus(Qt::OtherFocusReason);
    scene->setFocusItem(part.item, reason);
}
} // namespace

bool Stage::moveFocus(bool forward)
{
    const QList<ScreenPart> order = focusOrder(*this);
    if (order.isEmpty())
        return true; // Tab stays in the guide: there is nothing else in its window.
    const QObject *now = focusedPart();
    int at = -1;
    for (int i = 0; i < order.size() && at < 0; ++i)
        if ((now && order[i].item == now) || (now && order[i].field == now))
            at = i;
    const int n = int(order.size());
    const int next = at < 0 ? (forward ? 0 : n - 1) : (at + (forward ? 1 : -1) + n) % n;
    focusPart(this, m_scene, order[next], forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Stage::settleFocus()
{
    const QList<ScreenPart> order = focusOrder(*this);
    const QObject *now = focusedPart();
    for (const ScreenPart &p : order)
        if (now && (p.item == now || p.field == now))
            return;
    // A control before a field: a field given the focus unasked would bring
    // up a phone's keyboard, and a reading page's field answers to it (it
    // withdraws its Enter). A page that wants its field focused says so.
    const auto first = [&order](bool chrome, ScreenPart::Kind kind) -> const ScreenPart * {
        for (const ScreenPart &p : order)
            if (p.chrome == chrome && p.kind == kind)
                return &p;
        return nullptr;
    };
    for (bool chrome : {false, true})
        for (ScreenPart::Kind kind : {ScreenPart::Kind::Control, ScreenPart::Kind::Field})
            if (const ScreenPart *p = first(chrome, kind)) {
                focusPart(this, m_scene, *p, Qt::OtherFocusReason);
                return;
            }
    if (m_scene->focusItem())
        m_scene->setFocusItem(nullptr);
}

void Stage::focusFirst()
{
    for (const ScreenPart &p : focusOrder(*this)) {
        if (!p.chrome && p.kind == ScreenPart::Kind::Control) {
            focusPart(this, m_scene, p, Qt::OtherFocusReason);
            return;
        }
    }
}

void Stage::focusOn(Control *control)
{
    ScreenPart part;
    part.kind = ScreenPart::Kind::Control;
    part.item = control;
    focusPart(this, m_scene, part, Qt::OtherFocusReason);
}

void Stage::focusReached(Control *control)
{
    for (QGraphicsItem *up = control->parentItem(); up; up = up->parentItem()) {
        QGraphicsObject *obj = up->toGraphicsObject();
        if (auto *scrolls = obj ? dynamic_cast<Scrollable *>(obj) : nullptr) {
            scrolls->ensureVisible(control->sceneBoundingRect());
            break;
        }
    }
    emit focusMoved(control);
}

Control *Stage::topCloser() const
{
    for (QGraphicsItem *item : m_scene->items()) {
        auto *control =
            item->toGraphicsObject() ? qobject_cast<Control *>(item->toGraphicsObject()) : nullptr;
        if (control && control->closes() && control->isArmed() && isShown(control))
            return control;
    }
    return nullptr;
}

namespace {
// Where an item is for a finger: its own drawing, or what it holds.
QPointF middleOf(const QGraphicsItem *item)
{
    const QRectF own = item->boundingRect();
    return item->mapToScene(own.isEmpty() ? item->childrenBoundingRect().center() : own.center());
}
} // namespace

Scrollable *Stage::scrollableOnScreen() const
{
    if (QGraphicsItem *focus = m_scene->focusItem())
        for (QGraphicsItem *up = focus; up; up = up->parentItem())
            if (auto *scrolls =
                    up->toGraphicsObject() ? dynamic_cast<Scrollable *>(up->toGraphicsObject()) : nullptr)
                return scrolls;
    for (QGraphicsItem *item : m_scene->items()) {
        QGraphicsObject *obj = item->toGraphicsObject();
        auto *scrolls = obj ? dynamic_cast<Scrollable *>(obj) : nullptr;
        if (scrolls && isShown(item) && isReachable(item))
            return scrolls;
    }
    return nullptr;
}

Pinchable *Stage::pinchableOnScreen(QGraphicsItem **at) const
{
    for (QGraphicsItem *item : m_scene->items()) {
        QGraphicsObject *obj = item->toGraphicsObject();
        auto *zooms = obj ? dynamic_cast<Pinchable *>(obj) : nullptr;
        if (zooms && isShown(item) && isReachable(item)) {
            if (at)
                *at = item;
            return zooms;
        }
    }
    return nullptr;
}

bool Stage::moveContent(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool zoomIn = key == Qt::Key_Plus || key == Qt::Key_Equal;
    const bool zoomOut = key == Qt::Key_Minus || key == Qt::Key_Underscore;
    if (zoomIn || zoomOut) {
        if (mods != Qt::NoModifier && mods != Qt::ControlModifier)
            return false;
        QGraphicsItem *item = nullptr;
        Pinchable *zooms = pinchableOnScreen(&item);
        if (!zooms)
            return false;
        // Two steps of the wheel at a time.
        zooms->pinch(zoomIn ? 1.21 : 1 / 1.21, middleOf(item));
        return true;
    }
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    constexpr qreal line = 60; // window units an arrow moves
    if (Scrollable *scrolls = scrollableOnScreen()) {
        const qreal page = 0.9 * scrolls->viewHeight();
        switch (key) {
        case Qt::Key_Up: scrolls->scrollBy(line); return true;
        case Qt::Key_Down: scrolls->scrollBy(-line); return true;
        case Qt::Key_PageUp: scrolls->scrollBy(page); return true;
        case Qt::Key_PageDown: scrolls->scrollBy(-page); return true;
        case Qt::Key_Home: scrolls->scrollToStart(); return true;
        case Qt::Key_End: scrolls->scrollToEnd(); return true;
        default: return false;
        }
    }
    if (Pinchable *pans = pinchableOnScreen()) {
        // The arrow says where to look: the drawing moves the other way.
        switch (key) {
        case Qt::Key_Left: pans->pan(QPointF(line, 0)); return true;
        case Qt::Key_Right: pans->pan(QPointF(-line, 0)); return true;
        case Qt::Key_Up: pans->pan(QPointF(0, line)); return true;
        case Qt::Key_Down: pans->pan(QPointF(0, -line)); return true;
        case Qt::Key_PageUp: pans->pan(QPointF(0, 0.9 * height)); return true;
        case Qt::Key_PageDown: pans->pan(QPointF(0, -0.9 * height)); return true;
        default: return false;
        }
    }
    return false;
}

void Stage::setPageTitle(const QString &title)
{
    if (title == m_pageTitle)
        return;
    m_pageTitle = title;
    const QString app = QStringLiteral("Ardevo");
    setWindowTitle(title.isEmpty() || title == app ? app : title + QStringLiteral(" — ") + app);
    emit pageTitleChanged();
}

void Stage::announce(const QString &text)
{
    m_announcement = text;
    emit announced(text);
}

void Stage::forgetAnnouncement()
{
    if (m_announcement.isEmpty())
        return;
    emit announcementForgotten();
    m_announcement.clear();
}

void Stage::updateFieldRing()
{
    QWidget *field = focusedField();
    const QRectF now = field && field->hasFocus() ? field->property("windowRect").toRectF() : QRectF();
    if (now == m_fieldRing)
        return;
    const qreal reach = m_ring.reach() + 2;
    if (!m_fieldRing.isNull())
        m_scene->update(m_fieldRing.adjusted(-reach, -reach, reach, reach));
    m_fieldRing = now;
    if (!m_fieldRing.isNull())
        m_scene->update(m_fieldRing.adjusted(-reach, -reach, reach, reach));
}

void Stage::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawForeground(painter, rect);
    // A field is a widget over the stage: its ring is drawn on the stage around it.
    if (!m_fieldRing.isNull())
        m_ring.paint(painter, m_fieldRing);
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
