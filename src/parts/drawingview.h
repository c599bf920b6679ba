#pragma once
#include "core/choices.h"
#include "core/partscatalogue.h"
#include "core/partsview.h"
#include "parts/drawinglayout.h"
#include "render/frameclock.h"
#include "render/stage.h"
#include "shell/page.h"

#include <QPointF>
#include <QPointer>
#include <array>

namespace ardevo {

class FrameClock;
class GuideState;
class Hotspot;
class Label;
class PartsList;
class SymbolLibrary;
struct DrawingLayout;

// An exploded drawing of one heater system. Each numbered key's hotspot
// lists the key's parts from the view's parts list; kit buttons mark a
// service kit on the drawing and name it. The drawing zooms with a pinch,
// is dragged with a finger and eases home when a gap shows at an edge. The
// close box leads to a fresh parts index.
class DrawingView : public Page, public Pinchable {
    Q_OBJECT
public:
    DrawingView(GuideState &state, ViewKind kind, const PartsView &opened);
    ~DrawingView() override;

    static constexpr QPointF home{320, 503};
    static constexpr qreal minScale = 1;
    static constexpr qreal maxScale = 2.5;
    static constexpr qreal dragThreshold = 5;
    static constexpr int animationRate = 60;
    static constexpr int closedRate = 24;

    const DrawingLayout &layout() const { return m_layout; }
    ModelGroup group() const { return m_group; }

    QGraphicsObject *dwg = nullptr;
    Label *modelNumstf = nullptr;
    Label *subTitletf = nullptr;
    Label *infotf = nullptr;
    QString jsonfilename;
    PartsList *B = nullptr;
    std::array<Hotspot *, 2> glowArray{};
    // An ease moves the drawing this fraction of the remaining way each frame.
    static constexpr int easeDivisor = 5;

    QGraphicsObject *buttons() const { return m_buttons; }
    QSizeF displayedSize() const;
    bool isDragging() const { return m_drag != 0; }
    int easesRunning() const;

    // The gesture and pointer handlers, as the platform calls them.
    void ZoomHandler(qreal factor);
    void pinch(qreal factor, QPointF at) override;
    // The arrow keys and the wheel: the drawing moved as a drag of `delta`
    // and its release would move it.
    void pan(QPointF delta) override;

protected:
    void shown() override;
    void left() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Surface;
    enum class Axis { X, Y };

    void buildHotspots(SymbolLibrary &symbols);
    void chooseHotspot(Hotspot *hotspot);
    void pressOnOpening(const QString &name);
    void kitview(int kit);
    void setInfo(const QString &text);
    void placeInfo();
    void mouseDownHandler(QPointF pagePoint);
    void mouseUpHandler();
    void stopDrag();
    void ease(int slot, Axis axis, qreal target, qreal direction);
    void stopEases();
    void closeup();
    bool onDrawing(QPointF scenePoint) const;
    FrameClock *clock() const;

    const DrawingLayout &m_layout;
    ModelGroup m_group;
    QGraphicsObject *m_buttons = nullptr;
    QGraphicsObject *m_outBox = nullptr;
    // A view that left the history is deleted later, maybe after the clock.
    QPointer<FrameClock> m_clock;
    bool m_navHidden = false;
    // The scene watched for presses while shown; it is gone from scene()
    // by the time the view hears that it left.
    QPointer<QGraphicsScene> m_watched;
    QPointF m_pressPoint, m_pointer, m_offset;
    int m_drag = 0;
    std::array<int, 4> m_eases{};
    QPointF m_infoCentre;
};

} // namespace ardevo
