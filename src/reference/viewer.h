#pragma once
#include "core/sheetcatalogue.h"
#include "shell/page.h"

#include <QRectF>
#include <array>
#include <memory>
#include <optional>

namespace ardevo {

class FrameClock;
class GuideState;
class SheetArt;
class SheetItem;
class Control;

// A reference sheet larger than the screen: pinched between scale 1 and 2.5
// about its own centre, dragged with its centre held in an area that grows
// with the zoom, and eased back on release so that it always covers its
// viewport. Its close control returns to the page before. What tells one
// viewer class from another (its art, sheet, offsets and the rate it leaves)
// is its entry of the sheet catalogue.
class Viewer : public Page {
    Q_OBJECT
public:
    Viewer(GuideState &state, const Sheet &kind);
    ~Viewer() override;

    static constexpr qreal minScale = 1;
    static constexpr qreal maxScale = 2.5;
    static constexpr int shownRate = 40;
    // Released sheets quiet for this many frames are redrawn sharp.
    static constexpr int zoomSettleFrames = 3;

    enum Gap { Right, Top, Left, Bottom };

    QGraphicsObject *textlayer = nullptr;
    // Where a drag may hold the sheet's origin; unset until the first pinch.
    std::optional<QRectF> dragbounds;
    // An ease moves the sheet this fraction of the remaining way each frame.
    static constexpr int easeDivisor = 5;

    const Sheet &viewerClass() const { return m_class; }
    QGraphicsObject *container() const { return m_container; }
    QGraphicsObject *metric() const { return m_metric; }
    SheetItem *sheet() const { return m_sheet; }
    Control *xout() const { return m_xout; }
    bool isDragging() const { return m_dragging; }
    bool isEasing(Gap gap) const { return m_eases[gap].handle != 0; }
    int easeCount() const;
    qreal easeTarget(Gap gap) const { return m_eases[gap].target; }

    // One step of the pinch: the sheet's scale times `factor`, clamped.
    void ZoomHandler(qreal factor);
    // Pointer on the sheet, in container units.
    void startdrag(QPointF at);
    void dragTo(QPointF at);
    // A release ends the drag only over the viewer's art.
    void releaseAt(QPointF at);
    void stopdrag();
    // The arrow keys and the wheel: the sheet moved by `delta` as a drag and
    // its release would move it.
    void panBy(QPointF delta);
    void closeIt();
    // The four gap tests, each starting its ease (run on release, and when a
    // zoom with no finger on the sheet comes to rest).
    void closeGaps();

protected:
    void shown() override;
    void left() override;

private:
    void startEase(Gap gap, qreal target);
    void stopEase(Gap gap);
    void stopAll();
    bool overArt(QPointF at) const;
    void settleZoom();

    struct Ease {
        int handle = 0;
        qreal target = 0;
    };
    Sheet m_class;
    std::shared_ptr<const SheetArt> m_art;
    QGraphicsObject *m_container = nullptr;
    QGraphicsObject *m_metric = nullptr;
    SheetItem *m_sheet = nullptr;
    Control *m_xout = nullptr;
    FrameClock *m_clock = nullptr;
    std::array<Ease, 4> m_eases{};
    int m_settle = 0;
    int m_quietFrames = 0;
    bool m_dragging = false;
    bool m_closed = false;
    QPointF m_grip;
};

} // namespace ardevo
