#pragma once
#include "core/contentmodel.h"

#include <QColor>
#include <QGraphicsObject>
#include <array>

namespace ardevo {

// Tint codes of the panels.
struct COLORTEMPLATE {
    static constexpr QRgb green = 0xB0D68F;
    static constexpr QRgb blue = 0x6CA4D8;
    static constexpr QRgb yellow = 0xEFE8C7;
    static constexpr QRgb purple = 0xE5DBF5;
    // "N": black at zero opacity; the panel shows nothing but still takes taps.
    static constexpr QRgb nocolor = 0x00000000;

    // The colour for a tint code on a panel (1-based), or the art's own
    // colour when the code does not apply there.
    static QColor colorFor(const QString &code, int panel);
    static QColor artColor() { return QColor(0xF7, 0xF7, 0xF4); }
};

// One panel: the plain rectangle symbol, stretched to the page's width. It
// lies over what is behind it and takes its taps.
class Panel : public QGraphicsObject {
    Q_OBJECT
public:
    Panel(const QString &name, QGraphicsItem *parent = nullptr);
    QRectF boundingRect() const override { return QRectF(0, 0, m_width, m_height); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;
    void setWidth(qreal w)
    {
        prepareGeometryChange();
        m_width = w;
    }
    void setHeight(qreal h)
    {
        prepareGeometryChange();
        m_height = h;
    }
    qreal height() const { return m_height; }
    void setColor(const QColor &c)
    {
        m_color = c;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    qreal m_width = 640;
    qreal m_height = 100;
    QColor m_color = COLORTEMPLATE::artColor();
};

// The panel stack of a step page: up to four bands, 11 apart, the last one
// reaching down to the bottom of the content area.
class ClassB2 : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr qreal space = PanelLayout::space;
    static constexpr qreal fullHeight = PanelLayout::fullHeight;

    // `count` panels (1 to 4), the heights of panels 1 to 3 and the tint codes of panels 1 to 4.
    // `total` is where the last panel ends: the content area's bottom, or
    // further down on a page of large words that scrolls.
    ClassB2(int count, const std::array<qreal, 3> &heights, const std::array<QString, 4> &tints,
            QGraphicsItem *parent = nullptr, qreal total = fullHeight);
    ~ClassB2() override;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    int count() const { return m_count; }
    Panel *box(int i) const { return m_boxes[i - 1]; } // 1-based
    // Top and height of panel i (1-based) as laid out; only 1..count() are shown.
    QRectF panelRect(int i) const;

    // The geometry alone, for layout without building a stack.
    static std::array<QRectF, 4> layout(int count, const std::array<qreal, 3> &heights, qreal total = fullHeight);

private:
    int m_count;
    std::array<Panel *, 4> m_boxes{};
};

} // namespace ardevo
