/*
 * Draws an SVG by splitting it in two: QSvgRenderer draws the shapes, while simple one-line texts
 * are laid out once and drawn with QTextLayout. The constructor first reads the markup as XML,
 * laying out each text and preparing an invisible rectangle to stand for it, then goes over the
 * source again and swaps those rectangles in. Both passes must count the same texts in the same
 * order, or the whole drawing goes to the renderer unchanged. Each render() draws the shapes first
 * and then the words, mapped by the same fit. SvgPicture puts such a drawing on the scene through
 * the art cache.
 */
#include "render/svgart.h"

#include "render/svgsyntax.h"
#include "render/svgwords.h"

#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QXmlStreamReader>

namespace ardevo {

namespace {

// Written so that it reads back as the same number, and quickly.
QString exactly(qreal v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// What a <text> takes from its own attributes and its ancestors'.
struct Inherited {
    QString family;
    // Stays negative until a font-size is met; a text that still has no positive size is left to
    // the renderer.
    qreal size = -1;
    bool sizeInPixels = true; // a bare number or px, not em, pt or %
    QString weight;
    QString fill = QStringLiteral("black");
    qreal fillOpacity = 1;
    // Multiplied down the tree, unlike fillOpacity, where the nearest value replaces the one above
    // it.
    qreal opacity = 1;
    QString anchor;
    // Once set it holds for everything below; no descendant can show itself again.
    bool hidden = false;
    bool plain = true; // nothing here that only the SVG renderer draws right
};

// What a text or its groups may carry and still be set here exactly as the
// renderer would set it; anything else (a stroke, a slant, spacing, style
// sheets) leaves the text to the renderer.
bool understood(QStringView name, QStringView value)
{
    // The stroke details are harmless here because a stroke other than "none" is refused below.
    // "style" is absent on purpose of the rule: an inline style sends the text to the renderer.
    static const QStringList known{QStringLiteral("id"),
                                   QStringLiteral("class"),
                                   QStringLiteral("transform"),
                                   QStringLiteral("x"),
                                   QStringLiteral("y"),
                                   QStringLiteral("fill"),
                                   QStringLiteral("fill-opacity"),
                                   QStringLiteral("opacity"),
                                   QStringLiteral("font-family"),
                                   QStringLiteral("font-size"),
                                   QStringLiteral("font-weight"),
                                   QStringLiteral("text-anchor"),
                                   QStringLiteral("display"),
                                   QStringLiteral("stroke-linecap"),
                                   QStringLiteral("stroke-linejoin"),
                                   QStringLiteral("stroke-width"),
                                   QStringLiteral("stroke-miterlimit")};
    if (name == QLatin1String("stroke"))
        return value.trimmed() == QLatin1String("none");
    return known.contains(name) || name.startsWith(QLatin1String("data-"));
}

// `s` comes in as a copy of the parent's style and is overwritten with what the element itself
// carries, so an absent attribute keeps the inherited value.
void inherit(Inherited &s, const QXmlStreamAttributes &a)
{
    // `plain` is only ever cleared, so one attribute that is not understood, or one with a
    // namespace such as xml:space, marks the element and everything inside it.
    for (const QXmlStreamAttribute &attr : a)
        if (!attr.namespaceUri().isEmpty() || !understood(attr.name(), attr.value()))
            s.plain = false;
    auto take = [&](const char *name, QString &into) {
        if (a.hasAttribute(QLatin1String(name)))
            into = a.value(QLatin1String(name)).toString().trimmed();
    };
    take("font-family", s.family);
    take("font-weight", s.weight);
    take("fill", s.fill);
    take("text-anchor", s.anchor);
    if (a.hasAttribute(QLatin1String("font-size"))) {
        const QString size = a.value(QLatin1String("font-size")).toString().trimmed();
        s.size = svgLength(size, s.size);
        // "12", ".5" and "12.5px" match; "1.5em", "9pt" and "80%" do not. The answer is inherited
        // along with the size, until a descendant gives a font-size of its own.
        static const QRegularExpression pixels(QStringLiteral("^[-+]?[0-9]*\\.?[0-9]+(?:px)?$"));
        s.sizeInPixels = pixels.match(size).hasMatch();
    }
    if (a.hasAttribute(QLatin1String("fill-opacity")))
        s.fillOpacity = svgLength(a.value(QLatin1String("fill-opacity")), 1);
    // A group at 0.5 holding a text at 0.5 gives 0.25.
    if (a.hasAttribute(QLatin1String("opacity")))
        s.opacity *= svgLength(a.value(QLatin1String("opacity")), 1);
    if (a.value(QLatin1String("display")) == QLatin1String("none"))
        s.hidden = true;
}

QFont::Weight weightOf(const QString &w)
{
    if (w == QLatin1String("bold") || w == QLatin1String("bolder"))
        return QFont::Bold;
    // toInt() gives 0 for an empty or unknown word, which becomes Normal; the constructor decides
    // separately whether the word may be used at all.
    const int n = w.toInt();
    return n > 0 ? QFont::Weight(n) : QFont::Normal;
}

// The XML reader has already decoded the value, so quotes, ampersands and angle brackets are
// escaped again to keep the new tag well formed.
QString attribute(const QString &name, QStringView value)
{
    return QStringLiteral(" %1=\"%2\"").arg(name, value.toString().toHtmlEscaped());
}

} // namespace

struct SvgArt::Words {
    QTextLayout layout;
    QPointF origin;  // where the layout is drawn, in the enlarged units below
    qreal scale = 1; // the layout is set at 100 px and drawn reduced by this
    QColor fill;
    qreal opacity = 1;
    QTransform whole;                         // text units to drawing units
    // Nearest first, beginning with the text itself where it has an id. Each transform includes
    // the named element's own, but none from above it.
    QList<QPair<QString, QTransform>> within; // an ancestor's id: text units to its units
};

SvgArt::SvgArt(const QByteArray &svg)
{
    struct Frame {
        QString id;
        QTransform transform;
        Inherited style;
    };
    // The open ancestors, outermost first. Each frame holds its own transform alone but the style
    // already merged from above.
    QList<Frame> stack;
    QStringList rects;   // what takes each <text>'s place in document order; empty: the text stays
    bool styled = false; // a style sheet may reach any text
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        Frame frame;
        frame.id = a.value(QLatin1String("id")).toString();
        if (stack.isEmpty()) { // the document element: its size and view, nothing a text takes
            stack.append(frame);
            continue;
        }
        // One style element anywhere makes the last step discard all the words and keep the
        // original markup.
        if (xml.name() == QLatin1String("style"))
            styled = true;
        frame.style = stack.last().style;
        // Drawn elsewhere or not as themselves: a <use> places these.
        static const QStringList indirect{QStringLiteral("defs"),     QStringLiteral("symbol"),
                                          QStringLiteral("clipPath"), QStringLiteral("mask"),
                                          QStringLiteral("pattern"),  QStringLiteral("marker"),
                                          QStringLiteral("switch")};
        // Cleared before inherit() and copied into every descendant, so a text at any depth inside
        // one of these stays with the renderer.
        if (indirect.contains(xml.name().toString()))
            frame.style.plain = false;
        frame.transform = svgTransform(a.value(QLatin1String("transform")));
        inherit(frame.style, a);
        if (xml.name() != QLatin1String("text")) {
            stack.append(frame);
            continue;
        }
        // The renderer's own setting: a 100 px font, the line moved up by its
        // ascent and across by the anchor, the whole drawn reduced.
        QString text;
        // Reads through to the text's own end tag. For "a", a span holding "b", then the end,
        // depth goes 1, 2, 1, 0 and only "a" is collected; the span has already ruled the text
        // out.
        for (int depth = 1; depth > 0 && !xml.atEnd();) {
            xml.readNext();
            if (xml.isStartElement()) {
                ++depth;
                frame.style.plain = false; // spans place themselves
            } else if (xml.isEndElement()) {
                --depth;
            } else if (xml.isCharacters() && depth == 1) {
                text += xml.text();
            }
        }
        text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text = text.simplified();
        const Inherited &s = frame.style;
        // The 12 only keeps the scale finite: a text without a positive size is still laid out,
        // then refused below.
        const qreal pointSize = s.size > 0 ? s.size : 12;
        auto words = std::make_unique<Words>();
        // A size of 20 gives a scale of 5: the text is set five times as large and drawn at one
        // fifth.
        words->scale = 100.0 / pointSize;
        QFont font;
        QStringList families;
        // "'A B', serif" becomes the two families A B and serif.
        for (const QString &f : s.family.split(QLatin1Char(','), Qt::SkipEmptyParts))
            families << f.trimmed().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        if (!families.isEmpty())
            font.setFamilies(families);
        font.setPixelSize(int(pointSize * words->scale));
        font.setWeight(weightOf(s.weight));
        words->fill = QColor(s.fill);
        words->opacity = s.opacity * s.fillOpacity;
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(text.size());
        range.format.setFont(font);
        range.format.setForeground(words->fill);
        words->layout.setText(text);
        QTextOption option = words->layout.textOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        words->layout.setTextOption(option);
        words->layout.setFormats({range});
        words->layout.setCacheEnabled(true);
        words->layout.beginLayout();
        QTextLine line = words->layout.createLine();
        // No line width was set, so ending the layout puts the whole text on this one line.
        words->layout.endLayout();
        QRectF box;
        if (line.isValid()) {
            qreal x = 0;
            if (s.anchor == QLatin1String("middle"))
                x = -0.5 * line.naturalTextWidth();
            else if (s.anchor == QLatin1String("end"))
                x = -line.naturalTextWidth();
            // A line is positioned by its top, while SVG's y is the baseline; moving it up by the
            // ascent puts the baseline at 0. The box must be read after this to include the shift.
            line.setPosition(QPointF(x, -line.ascent()));
            box = line.naturalTextRect();
        }
        const QPointF at(svgLength(a.value(QLatin1String("x")), 0), svgLength(a.value(QLatin1String("y")), 0));
        // With x 10, y 20 and a scale of 5 the origin is (50, 100); the box is moved there and
        // then reduced to text units, which the rectangle's attributes need.
        words->origin = at * words->scale;
        box =
            QTransform::fromScale(1 / words->scale, 1 / words->scale).mapRect(box.translated(words->origin));

        // Qt applies the left factor first, so the text's own transform comes before its parent's,
        // and so on outwards. Each named ancestor records the chain as soon as its own transform
        // is in it.
        QTransform chain = frame.transform;
        for (qsizetype i = stack.size() - 1; i >= 0; --i) {
            chain = chain * stack[i].transform;
            if (!stack[i].id.isEmpty())
                words->within.append({stack[i].id, chain});
        }
        if (!frame.id.isEmpty())
            words->within.prepend({frame.id, frame.transform});
        words->whole = chain;
        // Keeps the element's place in the tree and its bounds for the renderer.
        QString rect =
            QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"none\"")
                .arg(exactly(box.x()), exactly(box.y()), exactly(box.width()), exactly(box.height()));
        // The id lets the element still be found and measured, the transform keeps it in place,
        // and the class and display carry over.
        for (const char *keep : {"id", "class", "transform", "display"})
            if (a.hasAttribute(QLatin1String(keep)))
                rect += attribute(QLatin1String(keep), a.value(QLatin1String(keep)));
        // Without a family the renderer picks its own, and it reads colours,
        // weights and sizes this does not: such words are left to it.
        const bool readable = (words->fill.isValid() || s.fill == QLatin1String("none")) &&
                              (s.weight.isEmpty() || s.weight == QLatin1String("normal") ||
                               s.weight == QLatin1String("bold") || s.weight.toInt() >= 100) &&
                              s.sizeInPixels;
        // The empty entry holds this text's position in the list, so that later rectangles still
        // meet their own texts.
        if (!s.plain || !readable || families.isEmpty() || s.size <= 0) {
            rects << QString();
            continue;
        }
        rects << rect + QStringLiteral("/>");
        // A hidden, unfilled or empty text is replaced by its rectangle as well; it just has no
        // words to draw.
        if (!s.hidden && words->fill.isValid() && s.fill != QLatin1String("none") && line.isValid() &&
            !text.isEmpty())
            m_words.push_back(std::move(words));
        // The text's end tag was read with its words; its frame was never pushed.
    }

    QString source = QString::fromUtf8(svg);
    // The word boundary keeps textPath from matching, and the lazy match ends at the first closing
    // tag, across line breaks if need be.
    static const QRegularExpression textElement(QStringLiteral("<text\\b[^>]*?(?:/>|>.*?</text\\s*>)"),
                                                QRegularExpression::DotMatchesEverythingOption);
    QString shapes;
    qsizetype from = 0, n = 0;
    auto it = textElement.globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        shapes += QStringView(source).mid(from, m.capturedStart() - from);
        // An empty entry copies the original text through unchanged.
        shapes += n < rects.size() && !rects[n].isEmpty() ? QStringView(rects[n]) : m.capturedView(0);
        ++n;
        from = m.capturedEnd();
    }
    shapes += QStringView(source).mid(from);
    // Words that cannot be matched to their places are all left to the renderer.
    const bool matched = n == rects.size() && !styled;
    m_shapes = std::make_unique<QSvgRenderer>(matched ? shapes.toUtf8() : svg);
    // The renderer now has the original texts, so keeping the words would draw them twice.
    if (!matched)
        m_words.clear();
}

// Defined here, where Words is a complete type that the pointers in m_words can delete.
SvgArt::~SvgArt() = default;

// Maps the source box onto the target as the renderer does for the shapes, so the words land among
// them. Equal or empty boxes give the identity.
QTransform SvgArt::fitted(const QRectF &target, const QRectF &source) const
{
    if (source == target || source.isEmpty() || target.isEmpty())
        return {};
    if (m_shapes->aspectRatioMode() == Qt::KeepAspectRatio) {
        // A 100 x 50 source in a 200 x 200 target becomes 200 x 100: scaled by 2 and moved down 50
        // to the middle.
        QSizeF box = source.size();
        box.scale(target.size(), Qt::KeepAspectRatio);
        return QTransform::fromTranslate(-source.x(), -source.y()) *
               QTransform::fromScale(box.width() / source.width(), box.height() / source.height()) *
               QTransform::fromTranslate(target.x() + (target.width() - box.width()) / 2,
                                         target.y() + (target.height() - box.height()) / 2);
    }
    const qreal sx = target.width() / source.width(), sy = target.height() / source.height();
    // Scaling also moves the source's corner, so the shift is measured from the scaled box: a
    // corner at x 10 with sx 2 lies at 20, and that is taken off.
    const QRectF scaled = QTransform::fromScale(sx, sy).mapRect(source);
    return QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(target.x() - scaled.x(), target.y() - scaled.y());
}

// An empty `within` draws all the words; otherwise only those of the element with that id or
// inside it.
void SvgArt::drawWords(QPainter *painter, const QString &within, const QTransform &toTarget) const
{
    // Read once before the loop, because setWorldTransform() below replaces the painter's
    // transform instead of adding to it.
    const QTransform world = painter->worldTransform();
    for (const auto &w : m_words) {
        QTransform chain = w->whole;
        if (!within.isEmpty()) {
            auto found = std::find_if(w->within.cbegin(), w->within.cend(),
                                      [&](const auto &p) { return p.first == within; });
            if (found == w->within.cend())
                continue;
            chain = found->second;
        }
        painter->save();
        // From left to right: enlarged units to text units, to the drawing or named element, to
        // the target, to the painter's own world.
        painter->setWorldTransform(QTransform::fromScale(1 / w->scale, 1 / w->scale) * chain * toTarget *
                                   world);
        // Multiplied, so that a fade the caller has set on the painter reaches the words too.
        painter->setOpacity(painter->opacity() * w->opacity);
        painter->setPen(w->fill);
        w->layout.draw(painter, w->origin);
        painter->restore();
    }
}

void SvgArt::render(QPainter *painter, const QString &id, const QRectF &bounds) const
{
    m_shapes->render(painter, id, bounds);
    drawWords(painter, id, fitted(bounds, m_shapes->boundsOnElement(id)));
}

void SvgArt::render(QPainter *painter, const QRectF &bounds) const
{
    m_shapes->render(painter, bounds);
    // Null bounds have no box to fit to, so the words take one of the default size at the origin.
    const QRectF target = bounds.isNull() ? QRectF(QPointF(0, 0), QSizeF(m_shapes->defaultSize())) : bounds;
    drawWords(painter, QString(), fitted(target, m_shapes->viewBoxF()));
}

// `art` must not be null: its default size is read here, through m_art since the parameter has
// been moved from.
SvgPicture::SvgPicture(std::shared_ptr<SvgArt> art, const QString &name, QGraphicsItem *parent,
                       std::shared_ptr<const SvgWords> words)
    : QGraphicsObject(parent), m_art(std::move(art)), m_words(std::move(words))
{
    setObjectName(name);
    // Presses pass through to whatever lies beneath the picture.
    setAcceptedMouseButtons(Qt::NoButton);
    m_bounds = QRectF(QPointF(0, 0), QSizeF(m_art->defaultSize()));
}

QList<Words> SvgPicture::words() const
{
    return m_words ? m_words->readable() : QList<Words>{};
}

void SvgPicture::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // The object name is the key, so pictures sharing a name ask for the same cached art: a name
    // must stand for one drawing.
    ArtCache::paint(painter, m_bounds, QStringLiteral("picture:") + objectName(), m_trace, this,
                    [this](QPainter *into) { m_art->render(into, m_bounds); });
}

} // namespace ardevo
