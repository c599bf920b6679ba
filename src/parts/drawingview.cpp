#include "parts/drawingview.h"

#include "core/log.h"
#include "core/partslist.h"
#include "parts/drawinglayout.h"
#include "parts/partsindex.h"
#include "parts/symboltree.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/symbollibrary.h"
#include "runtime/assetreader.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/navigator.h"
#include "shell/shmain.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <QRegularExpression>
#include <QTextDocument>
#include <cmath>

namespace ardevo {

namespace {

// The drawings are drawn on a 640 x 1006 sheet about their own origin: at
// home they cover the window from the logo band down.
constexpr QRectF sheet(-320, -503, 640, 1006);

// Z values for the children of dwg, lowest first. The order matters: overlays cover the hotspots,
// and the kit buttons stay above the overlays so that they can still be pressed.
enum Layer { Art, Hotspots, Overlays, KitButtons, Texts, CloseBox };

// Where each text stands: for turned texts x is the edge of the first line
// and y the middle of the reading direction; otherwise x is the middle and y
// the top.
struct Anchors {
    // Given in the drawing's own coordinates, whose origin is the middle of the sheet.
    QPointF title, subtitle, info;
};

Anchors anchorsOf(ViewKind kind)
{
    // The info point is only where that text starts out; getit and kitview move it later. A new
    // kind needs a case here as well as a layout, or its texts all gather at the origin.
    switch (kind) {
    case ViewKind::WaterParts: return {{283, -33}, {317, -33}, {-250, 0}};
    case ViewKind::ElecPartsSV: return {{283, -33}, {317, -33}, {-250, -83}};
    case ViewKind::ElecPartsCB: return {{283, -33}, {317, -33}, {-250, 0}};
    case ViewKind::BurnerPartsSV:
    case ViewKind::BurnerPartsCB: return {{0, -452}, {0, -490}, {0, 390}};
    }
    return {};
}

Label *makeText(const QString &name, const DrawingLayout::Text &t, const QString &family,
                const QColor &colour, bool turned, QGraphicsItem *parent)
{
    Label::Style style;
    style.size = t.size;
    style.bold = true;
    style.color = colour;
    style.family = family;
    style.align = t.centred ? Qt::AlignHCenter : Qt::AlignLeft;
    style.lineHeight = 100;
    style.letterSpacing = t.letterSpacing;
    auto *label = new Label(name, QString(), style, t.width > 0 ? t.width : -1, parent);
    // The turn is about the label's top left corner: the text then reads down the sheet, and
    // further lines step towards smaller x.
    if (turned)
        label->setRotation(90);
    label->setZValue(Texts);
    return label;
}

void place(Label *label, const DrawingLayout::Text &t, QPointF anchor, bool turned)
{
    // The width left from the previous text is cleared before measuring, so that it cannot shape
    // the result. The measured width is then set, because alignment needs a width to work in.
    qreal width = t.width;
    if (width <= 0) {
        label->setTextWidth(-1);
        width = label->idealWidth();
        label->setTextWidth(width);
    }
    // A turned title of width 320 at (283, -33) starts at y -193 and ends at 127. An upright
    // subtitle of the same width at (0, -490) starts at x -160.
    label->setPos(turned ? QPointF(anchor.x(), anchor.y() - width / 2)
                         : QPointF(anchor.x() - width / 2, anchor.y()));
}

} // namespace

// Takes the presses on the drawing that no hotspot or button takes, so that
// they never reach what the drawing covers.
class DrawingView::Surface : public QGraphicsObject {
public:
    explicit Surface(QGraphicsItem *parent) : QGraphicsObject(parent)
    {
        setAcceptedMouseButtons(Qt::LeftButton);
        // Below every layer, so it is offered a press only after the art, hotspots and buttons at
        // that point.
        setZValue(-1);
    }
    QRectF boundingRect() const override { return sheet; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

protected:
    // The base class would ignore the press, and the scene would then offer it to the items
    // underneath.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override { event->accept(); }
};

DrawingView::DrawingView(GuideState &state, ViewKind kind, const PartsView &opened)
    : Page(viewName(kind)), m_layout(DrawingLayout::of(kind)),
      m_group(state.catalogues.parts.groupOf(opened.label))
{
    SymbolLibrary &symbols = state.symbols;
    dwg = symbols.create(m_layout.symbol);
    if (!dwg)
        dwg = new Group(m_layout.symbol); // logged by the library; the view still closes
    nestChildren(dwg);
    dwg->setParentItem(this);
    dwg->setPos(home);
    new Surface(dwg);

    m_outBox = symbols.create(QStringLiteral("outBox"));
    if (m_outBox) {
        nestChildren(m_outBox);
        m_outBox->setParentItem(dwg);
        m_outBox->setPos(230, -495);
        m_outBox->setZValue(CloseBox);
    }

    const Anchors at = anchorsOf(kind);
    const bool turned = m_layout.turned;
    modelNumstf = makeText(QStringLiteral("modelNumstf"), m_layout.title, QStringLiteral("Lucida Sans"),
                           Qt::white, turned, dwg);
    subTitletf = makeText(QStringLiteral("subTitletf"), m_layout.subtitle, QStringLiteral("Lucida Sans"),
                          Qt::white, turned, dwg);
    infotf = makeText(QStringLiteral("infotf"), m_layout.info, QStringLiteral("Arial"),
                      QColor(0x14, 0x14, 0x14), turned, dwg);
    modelNumstf->setText(opened.label);
    modelNumstf->setTextRole(TextRole::Heading);
    subTitletf->setText(nameOf(opened.line) + QStringLiteral(" Heaters"));
    place(modelNumstf, m_layout.title, at.title, turned);
    place(subTitletf, m_layout.subtitle, at.subtitle, turned);
    m_infoCentre = at.info;
    placeInfo();

    jsonfilename = opened.plist;
    B = new PartsList(this);
    // The list is read before anything it lists can be shown: a press asked
    // for by the opener waits for it.
    AssetReader::read(state.workers, B, jsonfilename,
                      [this, path = jsonfilename, press = opened.press](std::optional<QByteArray> bytes) {
                          B->take(path, bytes);
                          if (!press.isEmpty())
                              pressOnOpening(press);
                      });

    if (QGraphicsObject *art = findNamed(dwg, QStringLiteral("vectors"))) {
        // The line art is drawn once per zoom level and moved as an image.
        auto *cached = new CachedArt(symbols.renderer(m_layout.symbol), QStringLiteral("vectors"), dwg);
        cached->setObjectName(QStringLiteral("vectors"));
        cached->setWords(symbols.words(m_layout.symbol));
        cached->setZValue(Art);
        delete art;
    } else {
        qCWarning(diag) << m_layout.symbol << "has no vectors";
    }
    for (const QString &overlay : m_layout.overlays) {
        if (QGraphicsObject *o = findNamed(dwg, overlay)) {
            o->hide();
            o->setAcceptedMouseButtons(Qt::NoButton);
            o->setZValue(Overlays);
        } else {
            qCWarning(diag) << m_layout.symbol << "has no kit overlay" << overlay;
        }
    }
    buildHotspots(symbols);
    for (int i = 0; i < int(m_layout.kits.size()); ++i) {
        if (auto *button = findNamed<Control>(dwg, m_layout.kits[i].button)) {
            button->setZValue(KitButtons);
            button->arm([this, i] { kitview(i); }, Control::Arming::Persistent);
        } else {
            qCWarning(diag) << m_layout.symbol << "has no kit button" << m_layout.kits[i].button;
        }
    }
    if (m_outBox)
        for (QGraphicsItem *child : m_outBox->childItems())
            if (auto *close = qobject_cast<Control *>(child->toGraphicsObject())) {
                close->arm([this] { closeup(); }, Control::Arming::Persistent);
                // Escape closes the drawing too, wherever a zoom has moved the box.
                close->setAccessibleName(QStringLiteral("Cerrar"));
                close->setCloses(true);
            }
}

DrawingView::~DrawingView()
{
    // The clock's callbacks capture this, so they are taken off before the view's members go.
    stopDrag();
    stopEases();
}

void DrawingView::buildHotspots(SymbolLibrary &symbols)
{
    static const QRegularExpression hotspotName(QStringLiteral("^b\\d+$"));
    auto renderer = symbols.renderer(m_layout.symbol);
    m_buttons = new Group(QStringLiteral("buttons"), dwg);
    m_buttons->setZValue(Hotspots);
    const auto children = dwg->childItems();
    for (QGraphicsItem *child : children) {
        QGraphicsObject *art = child->toGraphicsObject();
        if (!art || !hotspotName.match(art->objectName()).hasMatch())
            continue;
        // The art's own element becomes the hotspot, drawn as its highlight.
        auto *hotspot = new Hotspot(renderer, art->objectName(), m_buttons);
        // Named by the key number the drawing shows beside it.
        hotspot->setAccessibleName(QStringLiteral("Número %1").arg(PartsList::keyOf(art->objectName())));
        hotspot->setAccessibleDescription(QStringLiteral("Sus partes"));
        delete art;
        setAlpha(hotspot, 0);
        hotspot->arm([this, hotspot] { chooseHotspot(hotspot); }, Control::Arming::Persistent);
    }
}

QSizeF DrawingView::displayedSize() const
{
    // The sheet's nominal size, not the bounds of the art: 640 x 1006 at scale 1, and 1600 x 2515
    // at the largest scale.
    return sheet.size() * dwg->scale();
}

int DrawingView::easesRunning() const
{
    return int(std::count_if(m_eases.begin(), m_eases.end(), [](int h) { return h != 0; }));
}

FrameClock *DrawingView::clock() const
{
    // The clock stored by shown comes first, because handles must go back to the clock that issued
    // them and the host may no longer be reachable.
    if (m_clock)
        return m_clock;
    SHMAIN *h = host();
    return h ? h->clock() : nullptr;
}

void DrawingView::shown()
{
    SHMAIN *h = host();
    if (!h)
        return;
    m_clock = h->clock();
    if (!m_navHidden) {
        h->setShown(SHMAIN::Chrome::NavBar, false);
        m_navHidden = true;
    }
    // Installs the filter once per scene, even if the page is shown again without having left.
    if (scene() && m_watched != scene()) {
        scene()->installEventFilter(this);
        m_watched = scene();
    }
}

void DrawingView::left()
{
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = nullptr;
    stopDrag();
    // A drawing in the history holds no image of its line art: a page left
    // is seldom seen again before others push it out.
    if (auto *art = qobject_cast<CachedArt *>(findNamed(dwg, QStringLiteral("vectors"))))
        art->putAway();
}

bool DrawingView::onDrawing(QPointF scenePoint) const
{
    if (!scene())
        return false;
    // Only the topmost item counts: a press on something lying over the drawing does not start a
    // drag.
    const auto under = scene()->items(scenePoint, Qt::IntersectsItemShape, Qt::DescendingOrder);
    return !under.isEmpty() && (under.first() == dwg || dwg->isAncestorOf(under.first()));
}

bool DrawingView::eventFilter(QObject *watched, QEvent *event)
{
    // The scene sees every press before the hotspot or button under it does,
    // so a press anywhere on the drawing starts watching for a drag.
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress: {
        auto *e = static_cast<QGraphicsSceneMouseEvent *>(event);
        // Points are mapped to the page, not to dwg, because dwg moves during the drag and its
        // coordinates would shift with it.
        if (e->button() == Qt::LeftButton && onDrawing(e->scenePos()))
            mouseDownHandler(mapFromScene(e->scenePos()));
        break;
    }
    case QEvent::GraphicsSceneMouseMove:
        // Only recorded here; the frame callback moves the drawing, so several moves within one
        // frame cost one update.
        if (m_drag)
            m_pointer = mapFromScene(static_cast<QGraphicsSceneMouseEvent *>(event)->scenePos());
        break;
    case QEvent::GraphicsSceneMouseRelease:
        if (m_drag) {
            m_pointer = mapFromScene(static_cast<QGraphicsSceneMouseEvent *>(event)->scenePos());
            mouseUpHandler();
        }
        break;
    default: break;
    }
    // The base returns false, so the event goes on to the hotspot or button below and one press
    // can both select a key and begin a drag.
    return QObject::eventFilter(watched, event);
}

// The stage hands a pinch (touch, trackpad, Ctrl + wheel) to the topmost
// zooming object under it.
void DrawingView::pinch(qreal factor, QPointF at)
{
    Q_UNUSED(at); // the drawing scales about its own origin
    ZoomHandler(factor);
}

void DrawingView::pan(QPointF delta)
{
    if (m_drag)
        return;
    stopEases();
    dwg->setPos(dwg->pos() + delta);
    mouseUpHandler();
}

void DrawingView::ZoomHandler(qreal factor)
{
    // At scale 2, a factor of 1.5 would give 3 and is held at 2.5.
    dwg->setScale(std::clamp(dwg->scale() * factor, minScale, maxScale));
}

void DrawingView::mouseDownHandler(QPointF pagePoint)
{
    // A finger that takes hold of the drawing stops it easing away.
    stopEases();
    m_pressPoint = m_pointer = pagePoint;
    // Keeps the point under the finger fixed. With dwg at (320, 503) and a press at (100, 200) the
    // offset is (-220, -303), so moving the pointer to (110, 200) puts dwg at (330, 503).
    m_offset = pagePoint - dwg->pos();
    FrameClock *c = clock();
    if (!c)
        return;
    c->setRate(animationRate);
    // A second press before the release reuses the running callback, since one handle can track
    // only one.
    if (!m_drag)
        m_drag = c->add([this] {
            // Small movements during a tap leave the drawing still; it follows once the pointer is
            // more than 5 units from where it was pressed.
            if (QLineF(m_pointer, m_pressPoint).length() > dragThreshold)
                dwg->setPos(m_pointer - m_offset);
        });
}

void DrawingView::stopDrag()
{
    if (m_drag && m_clock)
        m_clock->remove(m_drag);
    // Cleared even when the clock is gone, since its handles mean nothing without it.
    m_drag = 0;
}

void DrawingView::mouseUpHandler()
{
    stopDrag();
    const qreal x = dwg->x(), y = dwg->y();
    const QSizeF size = displayedSize();
    const qreal w = size.width(), h = size.height();
    const qreal W = Stage::width, H = Stage::height;
    // The position of dwg is its middle, so half the scaled size reaches each edge. A gap at an
    // edge sends that axis back to its resting point, not just to the edge. At scale 2 the width
    // is 1280, so x 700 leaves the left edge at 60 and x eases to W / 2. The last argument is the
    // direction of travel expected.
    if (x + w / 2 < W)
        ease(0, Axis::X, W / 2, 1);
    if (y + h / 2 < H)
        ease(1, Axis::Y, H / 2 - 45, 1);
    if (x - w / 2 > 0)
        ease(2, Axis::X, W / 2, -1);
    if (y - h / 2 > 0)
        ease(3, Axis::Y, H / 2 - 45, -1);
}

void DrawingView::ease(int slot, Axis axis, qreal target, qreal direction)
{
    FrameClock *c = clock();
    if (!c)
        return;
    c->setRate(animationRate);
    if (m_eases[slot])
        c->remove(m_eases[slot]);
    m_eases[slot] = c->add([this, slot, axis, target, direction, c] {
        qreal p = axis == Axis::X ? dwg->x() : dwg->y();
        p += (target - p) / easeDivisor;
        if (direction * (target - p) < 0.5) {
            p = target;
            c->remove(m_eases[slot]);
            m_eases[slot] = 0;
        }
        if (axis == Axis::X)
            dwg->setX(p);
        else
            dwg->setY(p);
    });
}

void DrawingView::stopEases()
{
    for (int &handle : m_eases) {
        if (handle && m_clock)
            m_clock->remove(handle);
        handle = 0;
    }
}

void DrawingView::setInfo(const QString &text)
{
    // The text goes in first, because a label without a fixed width is placed by measuring it.
    infotf->setText(text);
    placeInfo();
}

void DrawingView::placeInfo()
{
    place(infotf, m_layout.info, m_infoCentre, m_layout.turned);
}

void DrawingView::chooseHotspot(Hotspot *hotspot)
{
    setAlpha(m_buttons, 1);
    Hotspot *before = glowArray[1];
    glowArray = {glowArray[1], hotspot};
    hotspot->show();
    hotspot->setTakesPresses(false);
    setAlpha(hotspot, 1);
    if (before && before != hotspot) {
        setAlpha(before, 0);
        before->setTakesPresses(true);
    }
    for (const QString &overlay : m_layout.overlays)
        if (QGraphicsObject *o = findNamed(dwg, overlay))
            o->hide();

    const int key = PartsList::keyOf(hotspot->objectName());
    QString text = B->text(key, m_layout.rows);
    if (const int rows = B->rowCount(key); rows > 0) {
        if (m_layout.turned)
            m_infoCentre.setX(rows >= 3 ? -220 : -250);
        else
            m_infoCentre.setY(rows >= 2 ? 390 : 450);
    }
    for (const DrawingLayout::Special &special : m_layout.specials) {
        if (special.hotspot != hotspot->objectName())
            continue;
        text = special.text(m_group);
        if (special.infoY)
            m_infoCentre.setY(*special.infoY);
    }
    setInfo(text);
}

void DrawingView::pressOnOpening(const QString &name)
{
    // Pressed as a finger presses it, so the key glows and lists its parts,
    // or the kit shows, exactly as a tap would have it.
    auto *control = findNamed<Control>(dwg, name);
    if (!control) {
        qCWarning(diag) << objectName() << "has no" << name << "to press on opening";
        return;
    }
    control->activate();
}

void DrawingView::kitview(int kit)
{
    const DrawingLayout::Kit &k = m_layout.kits[kit];
    // Compared with each overlay's name below, so at most the one named stays visible; an empty
    // name hides them all.
    const QString shownOverlay = k.overlay(m_group);
    for (const QString &overlay : m_layout.overlays)
        if (QGraphicsObject *o = findNamed(dwg, overlay))
            o->setVisible(overlay == shownOverlay);
    setAlpha(m_buttons, 0);
    if (k.infoY)
        m_infoCentre.setY(*k.infoY);
    setInfo(k.text(m_group));
}

void DrawingView::closeup()
{
    SHMAIN *h = host();
    if (FrameClock *c = clock())
        c->setRate(closedRate);
    if (!h)
        return;
    h->setShown(SHMAIN::Chrome::NavBar, true);
    // Opened from the parts index, the close box leads to a fresh index;
    // opened from elsewhere (a search result), back to where it was opened.
    const Route *route = h->navigator().routeOf(this);
    if (route && !route->opener.isEmpty() && route->opener != QLatin1String("PartsIndex")) {
        goBack(Cause::of(Cause::Kind::ViewerClosed));
        return;
    }
    goTo(QStringLiteral("PartsIndex"));
}

} // namespace ardevo
