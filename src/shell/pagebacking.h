#pragma once
#include "core/contentmodel.h"
#include "render/scheme.h"

#include <QGraphicsObject>
#include <QPainter>

namespace ardevo {

// The ground of a page drawn in code (search, service reports): the whole
// content area filled, so nothing of the page beneath shows through, and
// taking no press of its own.
class PageBacking : public QGraphicsObject {
public:
    PageBacking(QGraphicsItem *parent, Tone paper) : QGraphicsObject(parent), m_paper(paper)
    {
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return {0, 0, 640, PanelLayout::fullHeight}; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->fillRect(boundingRect(), m_paper);
    }

private:
    Tone m_paper; // read at each paint: the scheme may change
};

} // namespace ardevo
