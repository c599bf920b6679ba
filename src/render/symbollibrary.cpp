/*
 * Turns SVG drawings into scene items and keeps what was read from each for reuse. create() asks
 * the providers first; after them it fetches the shared SvgArt, lists the drawing's top-level
 * elements and builds an SvgSymbol, whose children draw single elements of that art. A child
 * changes state by switching to another element of the same drawing. The stored art, words,
 * listings and file texts belong to one scheme, so the lookups that use them call followScheme()
 * first.
 */
#include "render/symbollibrary.h"

#include "core/log.h"
#include "render/artcache.h"
#include "render/control.h"
#include "render/label.h"

#include "render/scheme.h"

#include <QFile>
#include <QPainter>
#include <QSet>
#include <QXmlStreamReader>

namespace ardevo {

namespace {

// One top-level element of a symbol, drawn by the shared renderer.
class SvgPart : public QGraphicsObject, public Readable {
public:
    SvgPart(std::shared_ptr<SvgArt> r, std::shared_ptr<const SvgWords> words, const QString &drawing,
            const QString &id, QGraphicsItem *parent)
        : QGraphicsObject(parent), m_renderer(std::move(r)), m_words(std::move(words)), m_drawing(drawing),
          m_id(id)
    {
        // The bounds are in the drawing's units, so the part stays at the symbol's origin and
        // needs no setPos().
        m_bounds = m_renderer->transformForElement(id).mapRect(m_renderer->boundsOnElement(id));
        // Plain art takes no button presses, so they reach whatever lies beneath it.
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        ArtCache::paint(p, m_bounds, m_drawing + m_id, m_trace, this,
                        [this](QPainter *into) { m_renderer->render(into, m_id, m_bounds); });
    }
    // prepareGeometryChange() has to run before m_bounds changes, while boundingRect() still gives
    // the rect the scene knows. update() is needed as well, since the new element may have the
    // same bounds.
    void setElement(const QString &id)
    {
        prepareGeometryChange();
        m_id = id;
        m_bounds = m_renderer->transformForElement(id).mapRect(m_renderer->boundsOnElement(id));
        update();
    }
    // The part is drawn in the drawing's own units: its words are where the drawing has them.
    QList<Words> words() const override { return m_words ? m_words->readable(m_id) : QList<Words>{}; }

private:
    std::shared_ptr<SvgArt> m_renderer;
    std::shared_ptr<const SvgWords> m_words;
    QString m_drawing; // names the file's content in cache keys
    QString m_id;
    QRectF m_bounds;
    ArtCache::Trace m_trace;
};

// A control whose looks are elements of one drawing: m_base is the plain element, m_element the
// one drawn now. m_bounds is measured on the base and stays as it is when the state changes.
class SvgControl : public Control {
public:
    SvgControl(std::shared_ptr<SvgArt> r, std::shared_ptr<const SvgWords> words, const QString &drawing,
               const QString &id, QGraphicsItem *parent)
        : Control(id, parent), m_renderer(std::move(r)), m_words(std::move(words)), m_drawing(drawing),
          m_base(id)
    {
        m_bounds = m_renderer->transformForElement(id).mapRect(m_renderer->boundsOnElement(id));
        m_element = id;
    }
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // Art without a drawn pressed state still answers the finger visibly.
        const bool fallbackDown = state() == QLatin1String("down") && m_element == m_base;
        if (fallbackDown) {
            p->translate(0, 2);
            p->setOpacity(0.75);
        }
        // Measured on the element shown and not taken from m_bounds: render() fits the element
        // into this rect, so a state drawn at another size would be stretched to the base's shape.
        const QRectF bounds =
            m_renderer->transformForElement(m_element).mapRect(m_renderer->boundsOnElement(m_element));
        ArtCache::paint(p, bounds, m_drawing + m_element, m_trace, this,
                        [this, bounds](QPainter *into) { m_renderer->render(into, m_element, bounds); });
    }

    // Named by the words drawn on it, as its state draws them ("Pausa",
    // then "Reanudar"); read from the art when first asked for.
    QString accessibleName() const override
    {
        // A name given from outside wins over the drawn words, and Control's own name is the last
        // resort.
        if (!givenName().isEmpty())
            return givenName();
        const QString name = naming().name;
        return name.isEmpty() ? Control::accessibleName() : name;
    }
    QString accessibleDescription() const override
    {
        return givenDescription().isEmpty() ? naming().description : givenDescription();
    }

protected:
    void stateChanged() override
    {
        // For the base "play" and the state "over" this is "play__over". If the drawing has no
        // such element, the base is shown, and paint() marks "down" by itself.
        const QString candidate = m_base + QStringLiteral("__") + state();
        const QString before = m_element;
        m_element = m_renderer->elementExists(candidate) ? candidate : m_base;
        update();
        // A state drawn with other words ("play") says them to a screen reader.
        if (m_element != before && m_words && state() != QLatin1String("down") &&
            state() != QLatin1String("up") && !m_words->within(m_element).isEmpty())
            emit accessibleNameChanged();
    }

private:
    SvgWords::Naming naming() const
    {
        if (!m_words)
            return {};
        // The pressed look is the same control; a state of its own may say other words.
        const bool ownWords = state() != QLatin1String("down") && !m_words->within(m_element).isEmpty();
        // A state drawn without words, such as a mere highlight, keeps the name of the base.
        return m_words->naming(ownWords ? m_element : m_base);
    }

    std::shared_ptr<SvgArt> m_renderer;
    std::shared_ptr<const SvgWords> m_words;
    QString m_drawing;
    QString m_base;
    QString m_element;
    QRectF m_bounds;
    ArtCache::Trace m_trace;
};

// What the attributes of a top-level element say, with the defaults for those left out. The text,
// position and font fields matter for labels; other elements are drawn by their id.
struct ElementInfo {
    QString id;
    QString cls;
    bool isText = false;
    QString text;
    QPointF at;
    qreal fontSize = 24;
    bool bold = false;
    QColor fill = Qt::black;
    QString anchor;
    // From data-width; 0 stands for none, and the label is then made with a width of -1.
    qreal width = 0;
};

// Lists the elements directly under the root that carry an id, in document order. SvgSymbol
// creates its children in this order, so later elements lie on top as they do in the SVG.
QList<ElementInfo> topLevelElements(const QByteArray &svg)
{
    QList<ElementInfo> out;
    QXmlStreamReader xml(svg);
    int depth = 0;
    ElementInfo *current = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 2) {
                const auto a = xml.attributes();
                // A skipped element still counts in depth, because its end tag will lower it
                // again. With current null, the characters inside it are ignored.
                if (xml.name() == QLatin1String("defs") || !a.hasAttribute(QLatin1String("id"))) {
                    current = nullptr;
                    continue;
                }
                ElementInfo e;
                e.id = a.value(QLatin1String("id")).toString();
                e.cls = a.value(QLatin1String("class")).toString();
                e.isText = xml.name() == QLatin1String("text");
                e.at =
                    QPointF(a.value(QLatin1String("x")).toDouble(), a.value(QLatin1String("y")).toDouble());
                if (a.hasAttribute(QLatin1String("font-size")))
                    e.fontSize = a.value(QLatin1String("font-size")).toDouble();
                e.bold = a.value(QLatin1String("font-weight")).toString() == QLatin1String("bold");
                if (a.hasAttribute(QLatin1String("fill")))
                    e.fill = QColor(a.value(QLatin1String("fill")).toString());
                e.anchor = a.value(QLatin1String("text-anchor")).toString();
                e.width = a.value(QLatin1String("data-width")).toDouble();
                out.append(e);
                // Points into the list, where a later append() may move the elements. It is
                // cleared at the element's end tag, before the next one is added.
                current = &out.last();
            }
        } else if (xml.isEndElement()) {
            if (depth == 2)
                current = nullptr;
            --depth;
        } else if (xml.isCharacters() && current && current->isText && !xml.isWhitespace()) {
            // Each run of characters becomes a line: a text with the spans "One" and "Two" gives
            // "One", a line break and "Two".
            if (!current->text.isEmpty())
                current->text += QLatin1Char('\n');
            current->text += xml.text().toString().trimmed();
        }
    }
    return out;
}

} // namespace

struct SvgSymbol::Listing {
    QList<ElementInfo> elements;
    QString drawing;
    std::shared_ptr<const SvgWords> words;
};

std::shared_ptr<const SvgSymbol::Listing> SvgSymbol::list(const QByteArray &data, const QString &drawing,
                                                          std::shared_ptr<const SvgWords> words)
{
    // SvgWords parses when first asked, so making one here costs no second pass over the drawing.
    if (!words)
        words = std::make_shared<const SvgWords>(data);
    return std::make_shared<const Listing>(Listing{topLevelElements(data), drawing, std::move(words)});
}

// The hash of the data goes into the cache key, because drawings handed in from outside may share
// a symbol name and still differ in content.
SvgSymbol::SvgSymbol(const QString &symbol, const QByteArray &data, std::shared_ptr<SvgArt> art,
                     QGraphicsItem *parent)
    : SvgSymbol(symbol, list(data, QStringLiteral("svg:%1:%2:").arg(symbol).arg(qHash(data), 0, 36)),
                std::move(art), parent)
{}

SvgSymbol::SvgSymbol(const QString &symbol, std::shared_ptr<const Listing> listing,
                     std::shared_ptr<SvgArt> art, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_art(art)
{
    setObjectName(symbol);
    const QList<ElementInfo> &elements = listing->elements;
    const QString &drawing = listing->drawing;
    for (const ElementInfo &e : elements) {
        const int split = e.id.indexOf(QStringLiteral("__"));
        // "play__down" is filed as the state "down" of "play" and gets no item of its own; the
        // child "play" draws that element when the state is shown. An id that begins with "__" is
        // not a state, since split is then 0.
        if (split > 0) {
            m_states[e.id.left(split)].append(e.id.mid(split + 2));
            continue;
        }
        if (e.isText && e.cls == QLatin1String("label")) {
            Label::Style style;
            style.size = e.fontSize;
            style.bold = e.bold;
            style.color = e.fill;
            style.align = e.anchor == QLatin1String("middle") ? Qt::AlignHCenter : Qt::AlignLeft;
            style.lineHeight = 100; // art places its texts line by line, tightly
            auto *label = new Label(e.id, e.text, style, e.width > 0 ? e.width : -1, this);
            // SVG places text by its baseline; labels are placed by their top.
            const qreal left =
                e.anchor == QLatin1String("middle") && e.width > 0 ? e.at.x() - e.width / 2 : e.at.x();
            // With the anchor "middle" at x 100 and a width of 60, left is 70. The font size
            // stands in for the ascent: size 24 on a baseline of 100 puts the top at 76.
            label->setPos(left, e.at.y() - e.fontSize);
            continue;
        }
        QGraphicsObject *part = nullptr;
        if (e.cls == QLatin1String("control"))
            part = new SvgControl(m_art, listing->words, drawing, e.id, this);
        else
            part = new SvgPart(m_art, listing->words, drawing, e.id, this);
        // showState() finds children by object name, so an anonymous part is not given its id as
        // one here.
        if (!e.id.startsWith(QLatin1Char('_')))
            part->setObjectName(e.id);
    }
}

// "up" is accepted without being listed, as it is the plain element itself. The first child of
// that name is changed: a control receives the state and picks its element, a plain part is told
// the element directly. The result is also false when no child has the name.
bool SvgSymbol::showState(const QString &child, const QString &state)
{
    if (!m_states.value(child).contains(state) && state != QLatin1String("up"))
        return false;
    const auto kids = childItems();
    for (QGraphicsItem *kid : kids) {
        auto *obj = kid->toGraphicsObject();
        if (!obj || obj->objectName() != child)
            continue;
        if (auto *control = qobject_cast<Control *>(obj))
            control->setState(state);
        else if (auto *part = dynamic_cast<SvgPart *>(obj))
            part->setElement(state == QLatin1String("up") ? child : child + QStringLiteral("__") + state);
        return true;
    }
    return false;
}

// Providers are asked in the order they were added, and the first whose query accepts the symbol
// makes it.
void SymbolLibrary::addProvider(Query has, Provider make)
{
    m_providers.append({std::move(has), std::move(make)});
}

bool SymbolLibrary::has(const QString &symbol) const
{
    for (const auto &p : m_providers) {
        if (p.first(symbol))
            return true;
    }
    // Tests that the file exists, not that it can be drawn: create() may still return nullptr for
    // a symbol reported here.
    return QFile::exists(QStringLiteral("%1/%2.svg").arg(m_artFolder, symbol));
}

// Drops everything read under the former scheme once the key differs. The maps go together,
// because m_files holds text already adapted to the scheme and the others are built from it.
// Callers run this before they take an iterator into a map, as clearing would invalidate it. Items
// already made hold their art through shared pointers and keep drawing with it.
void SymbolLibrary::followScheme() const
{
    const QString now = Scheme::current().key();
    if (now == m_scheme)
        return;
    m_scheme = now;
    auto *self = const_cast<SymbolLibrary *>(this);
    self->m_renderers.clear();
    self->m_arts.clear();
    self->m_words.clear();
    self->m_listings.clear();
    m_files.clear();
}

std::shared_ptr<QSvgRenderer> SymbolLibrary::renderer(const QString &symbol)
{
    followScheme();
    auto it = m_renderers.find(symbol);
    if (it != m_renderers.end())
        return it.value();
    const QString path = QStringLiteral("%1/%2.svg").arg(m_artFolder, symbol);
    // Returns quietly for a missing file; its empty data would otherwise be reported below as
    // invalid SVG.
    if (!QFile::exists(path))
        return nullptr;
    auto r = std::make_shared<QSvgRenderer>(svgData(symbol));
    if (!r->isValid()) {
        qCWarning(diag) << "art symbol is not valid SVG:" << path;
        return nullptr;
    }
    m_renderers.insert(symbol, r);
    return r;
}

std::shared_ptr<SvgArt> SymbolLibrary::art(const QString &symbol)
{
    followScheme();
    auto it = m_arts.find(symbol);
    if (it != m_arts.end())
        return it.value();
    const QByteArray data = svgData(symbol);
    if (data.isEmpty())
        return nullptr;
    auto art = std::make_shared<SvgArt>(data);
    if (!art->isValid()) {
        qCWarning(diag) << "art symbol is not valid SVG:" << symbol;
        // Nothing is stored for a failed drawing, so the next call tries again.
        return nullptr;
    }
    m_arts.insert(symbol, art);
    return art;
}

QByteArray SymbolLibrary::svgData(const QString &symbol) const
{
    // Read once: the packaged art does not change while the guide runs, and a
    // sheet or a drawing opened again should not wait for the disk.
    followScheme();
    if (const auto found = m_files.constFind(symbol); found != m_files.constEnd())
        return found.value();
    QFile file(QStringLiteral("%1/%2.svg").arg(m_artFolder, symbol));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The text is stored as adapted, so an entry is good for the current scheme alone.
    const QByteArray data = Scheme::current().adaptSvg(file.readAll());
    m_files.insert(symbol, data);
    return data;
}

std::shared_ptr<const SvgWords> SymbolLibrary::words(const QString &symbol)
{
    followScheme();
    if (auto found = m_words.value(symbol))
        return found;
    const QByteArray data = svgData(symbol);
    if (data.isEmpty())
        return nullptr;
    auto words = std::make_shared<const SvgWords>(data);
    m_words.insert(symbol, words);
    return words;
}

QGraphicsObject *SymbolLibrary::create(const QString &symbol)
{
    followScheme();
    // Providers come before the art folder, so one of them can take the place of a packaged
    // drawing with the same name.
    for (const auto &p : m_providers) {
        if (p.first(symbol))
            return p.second(symbol);
    }
    // The file is read and its elements listed once; instances share both.
    if (auto r = art(symbol)) {
        auto listing = m_listings.value(symbol);
        if (!listing) {
            listing = SvgSymbol::list(svgData(symbol), QStringLiteral("svg:%1:").arg(symbol), words(symbol));
            m_listings.insert(symbol, listing);
        }
        // Made without a parent, so it belongs to the caller until it is put into a scene or under
        // another item.
        return new SvgSymbol(symbol, listing, r);
    }
    // Also reached when the file exists but art() refused it. The set outlives a change of scheme,
    // so a name is reported once per library.
    if (!m_reportedMissing.contains(symbol)) {
        m_reportedMissing.insert(symbol);
        qCWarning(diag) << "no art symbol named" << symbol;
    }
    return nullptr;
}

} // namespace ardevo
