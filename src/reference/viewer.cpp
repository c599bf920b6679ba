#include "reference/viewer.h"

#include "core/log.h"
#include "reference/sheetart.h"
#include "reference/sheetitem.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

#include <QGraphicsScene>
#include <QPainter>
#include <algorithm>

namespace ardevo {

namespace {

// An invisible rectangle: the viewport, and the clip of what the sheet shows.
class Rect : public QGraphicsObject {
public:
    Rect(const QString &name, QRectF rect, QGraphicsItem *parent) : QGraphicsObject(parent), m_rect(rect)
    {
        setObjectName(name);
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return m_rect; }
    QPainterPath shape() const override
    {
        QPainterPath p;
        p.addRect(m_rect);
        return p;
    }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

private:
    QRectF m_rect;
};

// One viewer class for every sheet of the catalogue; the guide registers a
// page of this kind for each (shell/guidestate.cpp).
const bool registered =
    PageRegistry::addKind(QStringLiteral("sheet"), [](GuideState &state, const Route &route) -> Page * {
        const Sheet *sheet = state.catalogues.sheets.sheet(route.page());
        return sheet ? new Viewer(state, *sheet) : nullptr;
    });

} // namespace

Viewer::Viewer(GuideState &state, const Sheet &kind) : Page(kind.viewer), m_class(kind)
{
    // The sheet covers the window, its heading and close control at the top.
    setArea(Area::Window);
    textlayer = new Rect(QStringLiteral("textlayer"), QRectF(), this);
    m_art = SheetArt::load(state.art, state.symbols, kind.symbol(), kind.sheet);
    if (!m_art)
        return;
    m_container = new Rect(QStringLiteral("container"), m_art->metric, textlayer);
    m_container->setPos(m_art->containerAt);
    m_metric = new Rect(QStringLiteral("metric"), m_art->metric, m_container);
    m_sheet = new SheetItem(m_art, state.art, state.workers, m_container);
    m_sheet->pressed = [this](QPointF at) { startdrag(at); };
    m_sheet->moved = [this](QPointF at) { dragTo(at); };
    m_sheet->released = [this](QPointF at) { releaseAt(at); };
    m_sheet->pinched = [this](qreal factor) {
        if (isOnDisplay() && !m_closed)
            ZoomHandler(factor);
    };
    m_sheet->panned = [this](QPointF delta) {
        if (isOnDisplay() && !m_closed)
            panBy(delta);
    };
    m_xout = findNamed<Control>(m_sheet, QStringLiteral("xout"));
    if (m_xout) {
        // The cross is drawn; its name is said. Escape presses it wherever a zoom has moved it.
        m_xout->setAccessibleName(QStringLiteral("Cerrar"));
        m_xout->setCloses(true);
    }
    if (m_art->sheetRect.width() < m_art->metric.width() ||
        m_art->sheetRect.height() < m_art->metric.height())
        qCWarning(diag) << "viewer" << name()
                        << "has a sheet smaller than its viewport; it is centred on that axis";
}

Viewer::~Viewer()
{
    stopAll();
}

int Viewer::easeCount() const
{
    return int(std::count_if(m_eases.begin(), m_eases.end(), [](const Ease &e) { return e.handle != 0; }));
}

void Viewer::shown()
{
    if (m_closed || !m_sheet)
        return;
    SHMAIN *h = host();
    m_clock = h ? h->clock() : nullptr;
    // On a real clock a sharper picture is drawn beside the interface; a
    // stepped clock (scripts, tests) wants it in the frame that asks.
    m_sheet->setBackgroundRendering(m_clock && m_clock->mode() == FrameClock::Mode::Real);
    m_sheet->prepare();
    if (m_xout)
        m_xout->arm([this] { closeIt(); });
    if (m_clock)
        m_clock->setRate(shownRate);
}

void Viewer::left()
{
    // Nothing keeps running for a sheet that is not on screen.
    stopAll();
    m_dragging = false;
    if (m_sheet)
        m_sheet->putAway();
}

void Viewer::ZoomHandler(qreal factor)
{
    if (!m_sheet || !(factor > 0))
        return;
    const qreal s = std::clamp(m_sheet->scale() * factor, minScale, maxScale);
    m_sheet->setScale(s);
    // The stage's own size, never the pixels of the window it is scaled to:
    // the sheet then moves the same on every screen.
    const qreal W = Stage::width, H = Stage::height;
    dragbounds = QRectF(320 - (s - 1) * W / 2, 548 - (s - 1) * H / 2, (s - 1) * W, (s - 1) * H);
    m_sheet->setZooming(true);
    m_quietFrames = 0;
    if (!m_clock) {
        m_sheet->setZooming(false);
        return;
    }
    if (!m_settle)
        m_settle = m_clock->add([this] {
            if (++m_quietFrames >= zoomSettleFrames)
                settleZoom();
        });
}

void Viewer::settleZoom()
{
    if (m_settle && m_clock)
        m_clock->remove(m_settle);
    m_settle = 0;
    if (!m_sheet)
        return;
    m_sheet->setZooming(false);
    // A wheel or a trackpad zooms with no release to follow: a zoom out that
    // left a gap closes it once the zoom rests.
    if (!m_dragging)
        closeGaps();
}

void Viewer::startdrag(QPointF at)
{
    if (!m_sheet || m_closed)
        return;
    // A sheet taken in hand stops easing: it stays under the finger.
    for (Gap g : {Right, Top, Left, Bottom})
        stopEase(g);
    m_grip = at - m_sheet->pos();
    m_dragging = true;
}

void Viewer::dragTo(QPointF at)
{
    if (!m_dragging)
        return;
    QPointF p = at - m_grip;
    if (dragbounds) {
        p.setX(std::clamp(p.x(), dragbounds->left(), dragbounds->right()));
        p.setY(std::clamp(p.y(), dragbounds->top(), dragbounds->bottom()));
    }
    m_sheet->setPos(p);
}

void Viewer::panBy(QPointF delta)
{
    if (!m_sheet || m_dragging)
        return;
    // As a drag of that length and its release: held in the drag area, then
    // eased back where a gap shows.
    for (Gap g : {Right, Top, Left, Bottom})
        stopEase(g);
    QPointF p = m_sheet->pos() + delta;
    if (dragbounds) {
        p.setX(std::clamp(p.x(), dragbounds->left(), dragbounds->right()));
        p.setY(std::clamp(p.y(), dragbounds->top(), dragbounds->bottom()));
    }
    m_sheet->setPos(p);
    closeGaps();
}

// The art is seen only inside the viewport, so only there is a release "over" it.
bool Viewer::overArt(QPointF at) const
{
    return m_metric->boundingRect().contains(at);
}

void Viewer::releaseAt(QPointF at)
{
    if (m_dragging && overArt(at))
        stopdrag();
}

void Viewer::stopdrag()
{
    if (!m_sheet)
        return;
    m_dragging = false;
    closeGaps();
}

void Viewer::closeGaps()
{
    const qreal M = m_metric->boundingRect().width(), V = m_metric->boundingRect().height();
    const qreal w = m_sheet->displayedWidth(), h = m_sheet->displayedHeight();
    const qreal x = m_sheet->x(), y = m_sheet->y();
    // A sheet narrower than its viewport would be pulled to both edges at once
    // and never settle: it is centred on that axis instead.
    if (w < M) {
        if (std::abs(x - M / 2) >= 0.5)
            startEase(x < M / 2 ? Right : Left, M / 2);
    } else {
        if (x + w / 2 < M)
            startEase(Right, M - w / 2 + m_class.right);
    }
    if (h < V) {
        if (std::abs(y - V / 2) >= 0.5)
            startEase(y > V / 2 ? Top : Bottom, V / 2);
    } else if (y - h / 2 > 0) {
        startEase(Top, h / 2 - m_class.top);
    }
    if (w >= M && x - w / 2 > 0)
        startEase(Left, w / 2 - m_class.left);
    if (h >= V && y + h / 2 < V)
        startEase(Bottom, V - h / 2 + m_class.bottom);
}

void Viewer::startEase(Gap gap, qreal target)
{
    m_eases[gap].target = target;
    if (m_eases[gap].handle)
        return;
    if (!m_clock) {
        (gap == Right || gap == Left) ? m_sheet->setX(target) : m_sheet->setY(target);
        return;
    }
    m_eases[gap].handle = m_clock->add([this, gap] {
        const bool horizontal = gap == Right || gap == Left;
        const qreal target = m_eases[gap].target;
        const qreal at = horizontal ? m_sheet->x() : m_sheet->y();
        const qreal next = at + (target - at) / easeDivisor;
        const qreal remaining = gap == Right || gap == Bottom ? target - next : next - target;
        const qreal placed = remaining < 0.5 ? target : next;
        horizontal ? m_sheet->setX(placed) : m_sheet->setY(placed);
        if (remaining < 0.5)
            stopEase(gap);
    });
}

void Viewer::stopEase(Gap gap)
{
    if (m_eases[gap].handle && m_clock)
        m_clock->remove(m_eases[gap].handle);
    m_eases[gap].handle = 0;
}

void Viewer::stopAll()
{
    for (Gap g : {Right, Top, Left, Bottom})
        stopEase(g);
    if (m_settle && m_clock)
        m_clock->remove(m_settle);
    m_settle = 0;
}

void Viewer::closeIt()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_clock && m_class.closeRate > 0)
        m_clock->setRate(m_class.closeRate);
    if (m_xout)
        m_xout->disarm();
    stopAll();
    if (SHMAIN *h = host()) {
        h->setShown(SHMAIN::Chrome::NavBar, true);
        goBack(Cause::of(Cause::Kind::ViewerClosed));
    }
}

} // namespace ardevo
