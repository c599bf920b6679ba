#pragma once
#include "render/stage.h"

#include <QGraphicsObject>

namespace ardevo {

// A clipped window onto content taller than it, moved by dragging anywhere
// inside it, over its controls too: a drag that starts on a control scrolls
// and does not tap it. The keys and the wheel move it too (Scrollable), and a
// control the keyboard reaches is brought into view.
class DragScroll : public QGraphicsObject, public Scrollable {
    Q_OBJECT
public:
    DragScroll(const QRectF &area, QGraphicsItem *parent = nullptr);

    QGraphicsObject *content() const { return m_content; }
    void setContentHeight(qreal h);
    qreal offset() const;
    void scrollTo(qreal offset);

    void scrollBy(qreal dy) override { scrollTo(offset() + dy); }
    void scrollToStart() override { scrollTo(0); }
    void scrollToEnd() override { scrollTo(-m_height); }
    qreal viewHeight() const override { return m_area.height(); }
    void ensureVisible(const QRectF &sceneRect) override;

    QRectF boundingRect() const override { return m_area; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

protected:
    bool sceneEventFilter(QGraphicsItem *watched, QEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    bool handle(QEvent *event, QGraphicsItem *under);

    QRectF m_area;
    QGraphicsObject *m_content;
    qreal m_height = 0;
    qreal m_pressY = 0;
    qreal m_startOffset = 0;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace ardevo
