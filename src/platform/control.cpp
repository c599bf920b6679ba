/*
 * Turns mouse events into calls of one armed handler and draws the standard button on top of that.
 * A press sets the state to "down", moving off and back switches it, and a release inside goes on
 * to tap(), which runs the handler. Button paints from the same state through the device cache.
 */
#include "platform/control.h"

#include "platform/stage.h"

#include <QCursor>
#include <QFont>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ardevo {

Control::Control(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
}

void Control::arm(Handler handler, Arming mode)
{
    // The first handler stays: a second arm() is ignored until disarm() or a one-shot tap has
    // cleared it.
    if (m_handler)
        return;
    m_handler = std::move(handler);
    m_mode = mode;
}

void Control::disarm()
{
    m_handler = nullptr;
}

void Control::tap()
{
    if (!m_handler)
        return;
    // The handler may delete the page that owns us; keep what we need on the stack.
    Handler run = m_handler;
    // Cleared before the run, so the handler can arm this control again and a tap from within it
    // does not run it twice.
    if (m_mode == Arming::OneShot)
        m_handler = nullptr;
    // Must stay the last step, since this control may no longer exist when the call returns.
    run();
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
    // Accepting the press makes this item the mouse grabber, so the moves and the release arrive
    // here even from outside its bounds.
    event->accept();
}

void Control::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    setState(contains(event->pos()) ? QStringLiteral("down") : QStringLiteral("up"));
}

void Control::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // Both the test and the state change come before tap(), which may delete this control. A
    // release outside only restores the state, which lets a press be called off.
    const bool inside = contains(event->pos());
    setState(QStringLiteral("up"));
    if (inside)
        tap();
}

Button::Button(const QString &name, const QString &label, QSizeF size, Style style, QGraphicsItem *parent)
    : Control(name, parent), m_label(label), m_size(size), m_style(style)
{
    // A label broken over lines is read as one phrase: "Size\nchart" becomes "Size chart".
    setAccessibleName(QString(label).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

QRectF Button::boundingRect() const
{
    // The margin has to hold all that draw() paints: the shadow reaches 4 below the body and the
    // pressed body 3, within the 6 allowed.
    return QRectF(QPointF(0, 0), m_size).adjusted(-2, -2, 2, 6);
}

void Button::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Names everything draw() depends on. Buttons with equal keys share an image, so a new input
    // to the drawing must be added here too.
    const QString key = QStringLiteral("button:%1:%2:%3:%4:")
                            .arg(int(m_style))
                            .arg(m_size.width())
                            .arg(m_size.height())
                            .arg(state()) +
                        m_label;
    DeviceCache::paint(painter, boundingRect(), key, m_trace, this, [this](QPainter *into) { draw(into); });
}

void Button::draw(QPainter *painter) const
{
    const bool down = state() == QLatin1String("down");
    QColor fill, ink, edge;
    switch (m_style) {
    case Style::Answer:
        fill = QColor(0x1b, 0x3a, 0x5c);
        ink = Qt::white;
        edge = QColor(0x0e, 0x22, 0x38);
        break;
    case Style::Next:
        fill = QColor(0x1e, 0x5b, 0x32);
        ink = Qt::white;
        edge = QColor(0x10, 0x36, 0x1c);
        break;
    case Style::Picture:
        fill = Qt::white;
        ink = QColor(0x1b, 0x3a, 0x5c);
        edge = QColor(0x1b, 0x3a, 0x5c);
        break;
    case Style::Plain:
        fill = QColor(0xf4, 0xf4, 0xf4);
        ink = QColor(0x20, 0x20, 0x20);
        edge = QColor(0x55, 0x55, 0x55);
        break;
    }
    // Light fills are darkened less, by a factor of 1.15 against 1.4 for the dark ones.
    if (down)
        fill = fill.darker(m_style == Style::Picture || m_style == Style::Plain ? 115 : 140);

    painter->setRenderHint(QPainter::Antialiasing);
    // Pressed, the body drops 3 towards where its shadow lay, and the shadow is left out.
    const QRectF body(QPointF(0, down ? 3 : 0), m_size);
    if (!down) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 70));
        painter->drawRoundedRect(body.translated(0, 4), 18, 18);
    }
    painter->setPen(QPen(edge, 3));
    painter->setBrush(fill);
    // The inset is half the pen's width of 3, which keeps the edge inside the body.
    painter->drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), 18, 18);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(m_size.height() >= 88 ? 30 : 26);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(ink);
    QRectF textRect = body.adjusted(14, 4, -14, -4);
    if (m_style == Style::Picture) {
        // A magnifier glyph says "this opens a picture" before the words are read.
        const qreal r = 13;
        const QPointF c(body.left() + 34, body.center().y() - 3);
        painter->setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(c, r, r);
        painter->drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.6, r * 1.6));
        // The glyph's handle ends at 34 + 13 × 1.6 = 54.8, plus 2 for half the pen, so text
        // starting at 62 clears it.
        textRect.setLeft(body.left() + 62);
    }
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, m_label);
}

} // namespace ardevo
