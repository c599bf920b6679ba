#include "render/control.h"

#include "render/scheme.h"
#include "render/stage.h"

#include <QCursor>
#include <QFont>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QLineF>

namespace ardevo {

// The ring is the control's own child, drawn above it, so it moves, zooms
// and scrolls with the control and is clipped where the control is.
class Control::Ring : public QGraphicsItem {
public:
    explicit Ring(Control *control) : QGraphicsItem(control), m_control(control)
    {
        setAcceptedMouseButtons(Qt::NoButton);
        setFlag(ItemStacksBehindParent, false);
        setZValue(1e6);
    }
    QRectF boundingRect() const override
    {
        const Stage *stage = Stage::of(m_control);
        const qreal reach = (stage ? stage->focusRing() : FocusRing{}).reach() + 1;
        return m_control->focusRect().adjusted(-reach, -reach, reach, reach);
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const Stage *stage = Stage::of(m_control);
        (stage ? stage->focusRing() : FocusRing{}).paint(painter, m_control->focusRect());
    }
    void resize() { prepareGeometryChange(); }

private:
    Control *m_control;
};

Control::Control(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
    // A control the technician has pressed keeps the keyboard focus, so the
    // keyboard can press it again.
    setFlag(ItemIsFocusable);
}

void Control::arm(Handler handler, Arming mode)
{
    if (m_handler)
        return;
    m_handler = std::move(handler);
    m_mode = mode;
}

void Control::disarm()
{
    m_handler = nullptr;
}

void Control::setAccessibleName(const QString &name)
{
    if (name == m_accessibleName)
        return;
    m_accessibleName = name;
    emit accessibleNameChanged();
}

void Control::updateFocusRing()
{
    const Stage *stage = Stage::of(this);
    const bool shown = hasFocus() && stage && stage->showsFocus();
    if (shown && !m_ring)
        m_ring = new Ring(this);
    if (m_ring) {
        m_ring->resize();
        m_ring->setVisible(shown);
    }
}

void Control::focusInEvent(QFocusEvent *event)
{
    QGraphicsObject::focusInEvent(event);
    if (Stage *stage = Stage::of(this))
        stage->focusReached(this);
    updateFocusRing();
}

void Control::focusOutEvent(QFocusEvent *event)
{
    QGraphicsObject::focusOutEvent(event);
    updateFocusRing();
}

void Control::activate()
{
    if (!m_handler)
        return;
    // The handler may delete the page that owns us; keep what we need on the stack.
    Handler run = m_handler;
    if (m_mode == Arming::OneShot)
        m_handler = nullptr;
    // What the press opened, closed or left behind decides where the focus
    // goes, once the press has done all it does.
    QPointer<Stage> stage = Stage::of(this);
    {
        StageScene::Activation activating(dynamic_cast<StageScene *>(scene()), this);
        run();
    }
    if (stage)
        QMetaObject::invokeMethod(
            stage, [stage] { stage->settleFocus(); }, Qt::QueuedConnection);
}

Control *activating(const QGraphicsItem *item)
{
    auto *stage = item ? dynamic_cast<StageScene *>(item->scene()) : nullptr;
    return stage ? stage->activating() : nullptr;
}

void Control::setState(const QString &state)
{
    if (state == m_state)
        return;
    m_state = state;
    stateChanged();
}

void Control::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (auto *stage = dynamic_cast<StageScene *>(scene()))
        stage->lastPressed = this;
    setState(QStringLiteral("down"));
    event->accept();
}

bool Control::stillPressed(QGraphicsSceneMouseEvent *event) const
{
    if (contains(event->pos()))
        return true;
    if (!Scheme::current().gloves)
        return false;
    // A gloved finger rolls as it lifts: a tap that drifts a little is still
    // a tap on what it pressed, and so is one that ends in its touch area.
    const auto *stage = dynamic_cast<StageScene *>(scene());
    const Stage *view = Stage::of(this);
    if (!stage || !view)
        return false;
    const QLineF drift(stage->pressedAt, event->scenePos());
    if (drift.length() <= Stage::gloveDrift * view->unitsPerMillimetre())
        return true;
    for (const Stage::TouchArea &a : view->touchAreas())
        if (a.control == this)
            return a.rect.contains(event->scenePos());
    return false;
}

void Control::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    setState(stillPressed(event) ? QStringLiteral("down") : QStringLiteral("up"));
}

void Control::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    const bool inside = stillPressed(event);
    setState(QStringLiteral("up"));
    // A finger that became one of a pinch's two has pressed nothing.
    const Stage *stage = Stage::of(this);
    if (inside && !(stage && stage->isCancellingPress()))
        activate();
}

void Control::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool presses =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (!presses || mods != Qt::NoModifier) {
        QGraphicsObject::keyPressEvent(event);
        return;
    }
    // A key held down presses once.
    if (!event->isAutoRepeat())
        activate();
    event->accept();
}

Button::Button(const QString &name, const QString &label, QSizeF size, Style style, QGraphicsItem *parent)
    : Control(name, parent), m_label(label), m_size(size), m_style(style)
{
    setAccessibleName(QString(label).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void Button::setLabel(const QString &label)
{
    m_label = label;
    update();
}

void Button::setStyle(Style style)
{
    m_style = style;
    update();
}

QRectF Button::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size).adjusted(-2, -2, 2, 6);
}

void Button::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // The face is the same on every button of a style and size, so pages share
    // its image; the words are one page's own and are drawn where they go.
    const QRectF bounds = boundingRect();
    const QString face = QStringLiteral("button:%1:%2:%3:%4:%5")
                             .arg(int(m_style))
                             .arg(m_size.width())
                             .arg(m_size.height())
                             .arg(state(), Scheme::current().key());
    ArtCache::paint(painter, bounds, face, m_faceTrace, this, [this](QPainter *into) { drawFace(into); });
    ArtCache::paint(
        painter, bounds, face + QLatin1Char(':') + m_label, m_wordsTrace, this,
        [this](QPainter *into) { drawWords(into); }, ArtCache::Keep::WhileMoving);
}

Button::Look Button::look() const
{
    const bool down = state() == QLatin1String("down");
    Look l;
    switch (m_style) {
    case Style::Answer:
        l.fill = QColor(0x1b, 0x3a, 0x5c);
        l.ink = Qt::white;
        l.edge = QColor(0x0e, 0x22, 0x38);
        break;
    case Style::Next:
        l.fill = QColor(0x1e, 0x5b, 0x32);
        l.ink = Qt::white;
        l.edge = QColor(0x10, 0x36, 0x1c);
        break;
    case Style::Picture:
        l.fill = Qt::white;
        l.ink = QColor(0x1b, 0x3a, 0x5c);
        l.edge = QColor(0x1b, 0x3a, 0x5c);
        break;
    case Style::Plain:
        l.fill = QColor(0xf4, 0xf4, 0xf4);
        l.ink = QColor(0x20, 0x20, 0x20);
        l.edge = QColor(0x55, 0x55, 0x55);
        break;
    }
    if (Scheme::current().sun()) {
        // Near-black and white only; pressed is the same button turned over.
        const QColor ink(QRgb(Scheme::sunInk)), paper(QRgb(Scheme::sunPaper));
        const bool pale = m_style == Style::Picture || m_style == Style::Plain;
        l.fill = pale != down ? paper : ink;
        l.ink = pale != down ? ink : paper;
        // The edge is the other of the two: on white the body stands out, on
        // black (a dark band, the nav bar) the edge does.
        l.edge = l.fill == ink ? paper : ink;
    } else if (down) {
        l.fill = l.fill.darker(m_style == Style::Picture || m_style == Style::Plain ? 115 : 140);
    }
    l.body = QRectF(QPointF(0, down ? 3 : 0), m_size);
    return l;
}

void Button::drawFace(QPainter *painter) const
{
    const Look l = look();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool sun = Scheme::current().sun();
    if (state() != QLatin1String("down") && !sun) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 70));
        painter->drawRoundedRect(l.body.translated(0, 4), 18, 18);
    }
    painter->setPen(QPen(l.edge, sun ? 4 : 3));
    painter->setBrush(l.fill);
    painter->drawRoundedRect(l.body.adjusted(1.5, 1.5, -1.5, -1.5), 18, 18);
    if (m_style == Style::Picture) {
        // A magnifier glyph says "this opens a picture" before the words are read.
        const qreal r = 13;
        const QPointF c(l.body.left() + 34, l.body.center().y() - 3);
        painter->setPen(QPen(l.ink, 4, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(c, r, r);
        painter->drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.6, r * 1.6));
    }
}

void Button::drawWords(QPainter *painter) const
{
    const Look l = look();
    QFont font(QStringLiteral("Liberation Sans"));
    // Large text grows the words less than body text: they must stay inside the button.
    const qreal grow = Scheme::current().large() ? 1.1 : 1.0;
    font.setPixelSize(qRound((m_size.height() >= 88 ? 30 : 26) * grow));
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(l.ink);
    QRectF textRect = l.body.adjusted(14, 4, -14, -4);
    if (m_style == Style::Picture)
        textRect.setLeft(l.body.left() + 62);
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, m_label);
}

} // namespace ardevo
