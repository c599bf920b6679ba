#pragma once
#include "render/stillart.h"

#include <QGraphicsObject>
#include <QStringList>

namespace ardevo {

// A step's words, pictures and named controls, laid into its panel bands.
class TextLayer : public QGraphicsObject {
    Q_OBJECT
public:
    explicit TextLayer(const QString &name, QGraphicsItem *parent = nullptr);
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    // Bands whose content did not fit, as "band N: H of M units"; checked by the validation.
    QStringList overflows;
    // The bands the words were laid into: the page's own, or, for large
    // text, the same bands with their heights shared out by what each holds.
    QList<QRectF> bands;
};

// Room reserved for a reading field: a white box the field is laid over.
class FieldSlot : public StillArt {
    Q_OBJECT
public:
    FieldSlot(const QString &name, QSizeF size, QGraphicsItem *parent = nullptr);

protected:
    void draw(QPainter *painter) const override;
};

// A card laid over the page (a pop-up inside a page), hidden until shown.
class Card : public StillArt {
    Q_OBJECT
public:
    Card(const QString &name, QSizeF size, QGraphicsItem *parent = nullptr);
    QRectF boundingRect() const override { return box().adjusted(-4, -4, 4, 10); }
    void setSize(QSizeF s) { setArtSize(s); }
    // The card itself, without its shadow.
    QRectF cardRect() const { return box(); }

protected:
    void draw(QPainter *painter) const override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};

// A small drawn mark beside safety lines.
class WarningMark : public StillArt {
    Q_OBJECT
public:
    explicit WarningMark(QGraphicsItem *parent = nullptr);

protected:
    void draw(QPainter *painter) const override;
};

// The pale strip behind a safety line: the line keeps its dark red and its
// contrast whatever the tint of the band beneath.
class SafetyBacking : public StillArt {
    Q_OBJECT
public:
    SafetyBacking(QSizeF size, QGraphicsItem *parent = nullptr);

protected:
    void draw(QPainter *painter) const override;
};

// A boxed expected value.
class ValueBox : public StillArt {
    Q_OBJECT
public:
    ValueBox(QSizeF size, QGraphicsItem *parent = nullptr);
    void setDark(bool dark)
    {
        m_dark = dark;
        update();
    }

protected:
    void draw(QPainter *painter) const override;
    QString variant() const override { return m_dark ? QStringLiteral("dark") : QString(); }

private:
    bool m_dark = false;
};

} // namespace ardevo
