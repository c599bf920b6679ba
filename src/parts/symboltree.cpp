/*
 * Gives a symbol's flat, dotted children their tree shape and draws the two kinds of SVG art in a
 * drawing. Line art is painted through an image kept per zoom level; hotspots are drawn straight
 * from the renderer, and only when they are visible enough. setAlpha() and the hotspots' paint
 * threshold work as a pair: one keeps a hidden item hittable, the other keeps it from showing.
 */
#include "parts/symboltree.h"

#include "render/svgwords.h"

#include <QRegularExpression>

#include <QCursor>
#include <QHash>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QSvgRenderer>
#include <cmath>

namespace ardevo {

namespace {
// Qt counts an item below 0.001 of opacity as absent; a hotspot at alpha 0
// inside the hotspot layer at alpha 0 must stay above that.
constexpr qreal hairAboveZero = 0.035;
// Must stay above hairAboveZero, or hidden hotspots would show faintly. Two nested hidden items
// multiply to 0.035 × 0.035 = 0.001225, just over Qt's limit.
constexpr qreal drawnFrom = 0.05;
} // namespace

Group::Group(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setObjectName(name);
    setFlag(ItemHasNoContents);
}

void nestChildren(QGraphicsObject *symbol)
{
    // Keyed by the full path before any name is cut to its leaf, so the lookup does not depend on
    // the order of the children.
    QHash<QString, QGraphicsObject *> byPath;
    const auto children = symbol->childItems();
    for (QGraphicsItem *child : children) {
        if (auto *obj = child->toGraphicsObject(); obj && !obj->objectName().isEmpty())
            byPath.insert(obj->objectName(), obj);
    }
    // Finds or makes the container for a path, outermost first: for "a.b" with neither present it
    // makes a under the symbol, then b under a. Each one made is recorded, so siblings share it.
    std::function<QGraphicsObject *(const QString &)> holder = [&](const QString &path) -> QGraphicsObject * {
        if (QGraphicsObject *found = byPath.value(path))
            return found;
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        QGraphicsObject *parent = dot < 0 ? symbol : holder(path.left(dot));
        auto *made = new Group(path.mid(dot + 1), parent);
        byPath.insert(path, made);
        return made;
    };
    for (QGraphicsItem *child : children) {
        QGraphicsObject *obj = child->toGraphicsObject();
        if (!obj)
            continue;
        const QString path = obj->objectName();
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            obj->setParentItem(holder(path.left(dot)));
        const QString leaf = path.mid(dot + 1);
        obj->setObjectName(leaf.startsWith(QLatin1Char('_')) ? QString() : leaf);
    }
}

void setAlpha(QGraphicsItem *item, qreal alpha)
{
    if (!item)
        return;
    // Alphas up to the floor are all stored as the floor: 0.02 becomes 0.035 here and 0 in the
    // property.
    item->setOpacity(alpha <= hairAboveZero ? hairAboveZero : alpha);
    // What the guide means by the item's alpha, for whoever reads it by name.
    if (auto *obj = item->toGraphicsObject())
        obj->setProperty("alpha", alpha <= hairAboveZero ? 0.0 : alpha);
}

qreal alpha(const QGraphicsItem *item)
{
    if (!item)
        return 0;
    // Undoes the floor, so an item set to 0 reads back as 0.
    return item->opacity() <= hairAboveZero ? 0 : item->opacity();
}

CachedArt::CachedArt(std::shared_ptr<QSvgRenderer> renderer, const QString &element, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_renderer(std::move(renderer)), m_element(element)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // The element's bounds leave out the transforms of its parent elements; mapping them puts the
    // art where the whole picture has it. Without a renderer the bounds stay empty and nothing is
    // painted.
    if (m_renderer)
        m_bounds = m_renderer->transformForElement(element).mapRect(m_renderer->boundsOnElement(element));
}

QList<Words> CachedArt::words() const
{
    QList<Words> out;
    if (!m_words)
        return out;
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    // Only words made wholly of digits are dropped: "12" goes, "12A" stays.
    for (const Words &w : m_words->readable(m_element))
        if (!number.match(w.text).hasMatch())
            out << w;
    return out;
}

void CachedArt::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (!m_renderer || m_bounds.isEmpty())
        return;
    const qreal wanted = option->levelOfDetailFromTransform(painter->worldTransform());
    // The zoom is the parent drawing's scale; the rest is the screen's own.
    const qreal zoom = parentItem() ? parentItem()->scale() : 1.0;
    qreal step = zoom;
    // Takes the first level not below the zoom, so 1.3 uses 1.6; the small tolerance keeps
    // rounding from pushing 1.6 up to 2.5. Beyond 2.5 the zoom itself is the step.
    for (qreal level : {1.0, 1.6, 2.5}) {
        if (zoom <= level * 1.0001) {
            step = level;
            break;
        }
    }
    // Dividing by the zoom leaves the screen's own scale: at zoom 1.3 on a screen scale of 2, 2.6
    // / 1.3 × 1.6 gives 3.2 pixels per unit.
    const qreal level = wanted / zoom * step;
    if (m_image.isNull() || !qFuzzyCompare(level, m_level)) {
        const QSize size = (m_bounds.size() * level).toSize();
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        QPainter p(&m_image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        m_renderer->render(&p, m_element, QRectF(QPointF(0, 0), QSizeF(size)));
        m_level = level;
        ++m_renders;
    }
    painter->drawImage(m_bounds, m_image);
}

Hotspot::Hotspot(std::shared_ptr<QSvgRenderer> renderer, const QString &element, QGraphicsItem *parent)
    : Control(element, parent), m_renderer(std::move(renderer)), m_element(element)
{
    if (m_renderer)
        m_bounds = m_renderer->transformForElement(element).mapRect(m_renderer->boundsOnElement(element));
}

void Hotspot::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Transparent hotspots are drawn by nobody: a drag at full zoom repaints them all.
    if (painter->opacity() < drawnFrom || !m_renderer)
        return;
    m_renderer->render(painter, m_element, m_bounds);
}

void Hotspot::setTakesPresses(bool takes)
{
    setAcceptedMouseButtons(takes ? Qt::LeftButton : Qt::NoButton);
    setCursor(takes ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace ardevo
