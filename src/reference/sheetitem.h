#pragma once
#include "render/control.h"
#include "render/readable.h"
#include "render/stage.h"

#include <QGraphicsObject>
#include <QImage>
#include <QSvgRenderer>
#include <functional>
#include <memory>

namespace ardevo {

class ArtCache;
class Background;
class SheetArt;

// One sheet of a viewer: its origin is its centre, so it zooms about itself.
// Its still art is drawn once into a picture at the screen's resolution and
// moved as a picture; while a zoom is under way the picture is stretched and
// redrawn sharp once the zoom rests. The sheet's controls are live children.
//
// Drawing the picture takes several frames, so the first one is drawn on a
// worker while the art's quick likeness (SvgArt) stands in; the picture
// of a sheet at rest is kept in the art cache for the next viewer that shows it.
class SheetItem : public QGraphicsObject, public Pinchable, public Readable {
    Q_OBJECT
public:
    // `cache` keeps the pictures of sheets at rest; `workers` draws pictures
    // beside the interface.
    SheetItem(std::shared_ptr<const SheetArt> art, ArtCache &cache, Background &workers,
              QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    // Width and height as displayed (at the current scale).
    qreal displayedWidth() const { return m_bounds.width() * scale(); }
    qreal displayedHeight() const { return m_bounds.height() * scale(); }

    // While zooming the picture is not redrawn at every step.
    void setZooming(bool zooming);
    // A sharper picture for a new zoom is drawn on a worker thread, and the
    // stretched one is shown until it is ready. Off, it is drawn in the
    // frame that needs it (scripted runs and tests, which are step by step).
    void setBackgroundRendering(bool on) { m_background = on; }
    bool isRendering() const { return m_pendingJob != 0; }
    // The resolution of the cached picture, in device pixels per sheet unit;
    // 0 while the likeness stands in for it.
    qreal pictureResolution() const { return m_resolution; }
    // Asks for the first picture at the resolution of the screen the sheet is
    // on, before it is painted (the page is being shown).
    void prepare();
    // The sheet has left the screen: its picture is let go. The art cache
    // keeps the pictures of sheets at rest within its budget, so a sheet
    // seen again soon is exact at once; the pages in the history do not each
    // hold one more.
    void putAway();

    // Pointer input, in the parent's (container) units.
    std::function<void(QPointF)> pressed;
    std::function<void(QPointF)> moved;
    std::function<void(QPointF)> released;
    // A pinch step over the sheet (or over a control on it).
    std::function<void(qreal)> pinched;
    void pinch(qreal factor, QPointF at) override
    {
        Q_UNUSED(at); // the sheet zooms about its own origin
        if (pinched)
            pinched(factor);
    }
    // The keys and the wheel move the sheet as a drag and its release would.
    std::function<void(QPointF)> panned;
    void pan(QPointF delta) override
    {
        if (panned)
            panned(delta);
    }
    // The sheet's words, line by line, where they are drawn.
    QList<Words> words() const override;

    // The most pixels the picture may hold: beyond it a zoomed sheet is drawn
    // a little softer instead of taking the memory of a large tablet screen.
    static constexpr qreal maxPicturePixels = 16e6;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    void renderPicture(qreal resolution);
    void renderInBackground(qreal resolution);
    void takePicture(QImage picture, qreal resolution, bool atRest);
    bool takeKept(qreal resolution);
    qreal mostResolution() const;
    void drawDraft(QPainter *painter, const QTransform &toPixels, qreal resolution) const;
    static QImage drawPicture(QSvgRenderer &renderer, QSizeF size, qreal resolution);
    QPointF inParent(QPointF scenePoint) const;

    std::shared_ptr<const SheetArt> m_art;
    ArtCache &m_cache;
    Background &m_workers;
    QRectF m_bounds;
    QImage m_picture;
    qreal m_resolution = 0;
    bool m_zooming = false;
    bool m_background = false;
    int m_pendingJob = 0; // the job whose picture is awaited, 0 for none
    qreal m_pendingResolution = 0;
    int m_jobs = 0;
};

// A control drawn on a sheet, in its labelled states, from the viewer's art.
class SheetControl : public Control {
    Q_OBJECT
public:
    SheetControl(std::shared_ptr<const SheetArt> art, int index, QPointF sheetOrigin, QGraphicsItem *parent);
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

protected:
    void stateChanged() override
    {
        prepareGeometryChange();
        update();
    }

private:
    QString element() const;
    QRectF rectOf(const QString &state) const;

    std::shared_ptr<const SheetArt> m_art;
    int m_index;
    QPointF m_origin;
};

} // namespace ardevo
