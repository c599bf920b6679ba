#pragma once
#include "render/control.h"
#include "render/readable.h"

#include <QGraphicsObject>
#include <QImage>
#include <memory>

class QSvgRenderer;

namespace ardevo {

class SvgWords;

// The catalogue's art nests its named children: an element "a.b.c" of a
// symbol becomes child c of child b of child a (containers that the art does
// not draw are made empty). A name starting with "_" is an unnamed child,
// such as the pressable part of a picker item.
void nestChildren(QGraphicsObject *symbol);

// Qt leaves fully transparent items out of its hit tests, while a hotspot
// and the hotspot layer must take presses at alpha 0. Alpha 0 is therefore
// kept a hair above zero, and not drawn: nothing of it shows, and it still
// takes presses. The meant alpha is the item's "alpha" property.
void setAlpha(QGraphicsItem *item, qreal alpha);
qreal alpha(const QGraphicsItem *item);

// A hotspot of a drawing: a press area whose own art is its highlight.
class Hotspot : public Control {
    Q_OBJECT
public:
    Hotspot(std::shared_ptr<QSvgRenderer> renderer, const QString &element, QGraphicsItem *parent);

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    // A chosen hotspot takes no presses; they go to the drawing beneath.
    void setTakesPresses(bool takes);

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
    QString m_element;
    QRectF m_bounds;
};

// Line art drawn from its SVG element once per zoom level into an image,
// and composited from it: a drag at full zoom then moves an image instead of
// drawing every line again. Levels step up (1, 1.6, 2.5 times the screen),
// so a pinch renders at most three times and never draws blurred.
class CachedArt : public QGraphicsObject, public Readable {
    Q_OBJECT
public:
    CachedArt(std::shared_ptr<QSvgRenderer> renderer, const QString &element, QGraphicsItem *parent);

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override;
    int renders() const { return m_renders; }
    // Off screen: the image goes, and is drawn again when next painted.
    void putAway() { m_image = QImage(); }

    // Read as one picture by its words; the key numbers are read on the
    // keys' own controls.
    void setWords(std::shared_ptr<const SvgWords> words) { m_words = std::move(words); }
    QList<Words> words() const override;
    bool readsAsPicture() const override { return true; }

private:
    std::shared_ptr<const SvgWords> m_words;
    std::shared_ptr<QSvgRenderer> m_renderer;
    QString m_element;
    QRectF m_bounds;
    QImage m_image;
    qreal m_level = 0;
    int m_renders = 0;
};

// A child that groups others and draws nothing.
class Group : public QGraphicsObject {
    Q_OBJECT
public:
    explicit Group(const QString &name, QGraphicsItem *parent = nullptr);
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

} // namespace ardevo
