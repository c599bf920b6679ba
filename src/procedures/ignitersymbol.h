#pragma once
#include "render/control.h"

#include <memory>

class QSvgRenderer;

namespace ardevo {

// One igniter type as a picture the technician can point at: the drawing of
// that igniter, its name, and a child `outline` that marks it as chosen.
// Where it only illustrates, it takes no taps.
class IgniterSymbol : public Control {
    Q_OBJECT
public:
    IgniterSymbol(const QString &name, std::shared_ptr<QSvgRenderer> art, QSizeF size, bool choosable,
                  QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    QGraphicsObject *outline() const { return m_outline; }
    void setChosen(bool chosen);

private:
    QSizeF m_size;
    bool m_choosable;
    std::shared_ptr<QSvgRenderer> m_art;
    QGraphicsObject *m_outline = nullptr;
};

} // namespace ardevo
