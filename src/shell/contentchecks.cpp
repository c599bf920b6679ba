/*
 * Checks pages, drawings and content lines, and returns what it finds as lines of text; an empty
 * list means nothing was found. For a page, the shown items are gathered with their rectangles in
 * page units, the page is painted to an image, and colours are read from that image at the same
 * coordinates. For a drawing, the SVG is split into variants whose renderings are compared pixel
 * by pixel. Content lines are held against word rules and a fact checker instead, without
 * painting. Contrast limits come from the current Scheme, so a result holds for the look in force
 * at the call.
 */
#include "shell/contentchecks.h"

#include "core/contentmodel.h"
#include "core/factchecks.h"
#include "render/control.h"
#include "render/label.h"
#include "render/scheme.h"
#include "render/svgart.h"
#include "shell/panelstack.h"
#include "shell/textlayer.h"

#include <QFile>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <memory>

namespace ardevo {

namespace {

// Labels of a drawing as drawn on the stage, the size the sheets keep to.
constexpr qreal minimumDrawnSize = 19;
// The least distance, in page units, between an item and the edge of the band it lies in;
// checkShown lets half a unit go for rounding.
constexpr qreal edgeClearance = 16;
// A card's close control, outline included, sits 10 units inside its rounded edge.
constexpr qreal cardClearance = 10;
// Ground is read from a ring this wide around the text: what the text is drawn on, not the text itself.
constexpr int groundRing = 4;

// Turns an 8-bit sRGB channel into linear light from 0 to 1. Values up to 10 fall on the straight
// piece of the curve (10 / 255 is 0.039), the rest on the power piece: 128 gives about 0.216, not
// 0.5.
qreal channel(int c)
{
    const qreal s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black 0. contrastRatio relies on that range.
qreal luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QString shortText(const QString &text)
{
    // Line breaks and runs of spaces become single spaces first, so a message stays on one line.
    // Text of 41 characters or more is cut to 37 and three dots, 40 in all.
    QString t = text.simplified();
    return t.size() > 40 ? t.left(37) + QStringLiteral("...") : t;
}

// An item the technician sees, with the rectangle it takes on the page.
struct Shown {
    QGraphicsItem *item;
    // For a text this is its drawn ink and for a button its body, not the item's bounding
    // rectangle.
    QRectF rect;  // page units
    QString what; // for messages
    bool backing; // a ground drawn for other items: may hold them, never overlaps them
};

// What is shown on `from` (the page, or one of its cards), in `root` units.
// A card inside it is left out: it is checked on its own, as it is shown.
QList<Shown> shownItems(QGraphicsItem *root, QGraphicsItem *from)
{
    QList<Shown> out;
    // Starts from the children, so a card passed as `from` is not itself caught by the card test
    // below.
    QList<QGraphicsItem *> stack = from->childItems();
    while (!stack.isEmpty()) {
        QGraphicsItem *item = stack.takeLast();
        // Leaves out the item's children too, as they are not yet on the stack: nothing inside a
        // hidden item is shown.
        if (!item->isVisible())
            continue;
        QGraphicsObject *obj = item->toGraphicsObject();
        if (qobject_cast<Card *>(obj))
            continue;
        // Children are followed whatever the parent is, even a plain item that is not a
        // QGraphicsObject. A label on a button is therefore listed beside the button, and
        // checkShown has to excuse the pair.
        stack += item->childItems();
        if (auto *label = qobject_cast<Label *>(obj)) {
            const QRectF ink = label->drawnRect();
            // A label with no ink takes no room and would have no ground to be read from.
            if (!ink.isEmpty())
                out.append({item, label->mapRectToItem(root, ink),
                            QStringLiteral("text \"%1\"").arg(shortText(label->toPlainText())), false});
        } else if (auto *control = qobject_cast<Control *>(obj)) {
            // A button is placed by its body; its soft shadow may reach closer to an edge.
            const auto *button = qobject_cast<Button *>(control);
            out.append({item, item->mapRectToItem(root, button ? button->bodyRect() : item->boundingRect()),
                        QStringLiteral("control %1").arg(control->objectName()), false});
        } else if (qobject_cast<SvgPicture *>(obj)) {
            out.append({item, item->mapRectToItem(root, item->boundingRect()),
                        QStringLiteral("picture %1").arg(obj->objectName()), false});
        } else if (qobject_cast<FieldSlot *>(obj) || qobject_cast<WarningMark *>(obj)) {
            out.append({item, item->mapRectToItem(root, item->boundingRect()),
                        QStringLiteral("%1 %2")
                            .arg(QString::fromLatin1(obj->metaObject()->className())
                                     .section(QStringLiteral("::"), -1),
                                 obj->objectName())
                            .trimmed(),
                        false});
        } else if (qobject_cast<ValueBox *>(obj) || qobject_cast<SafetyBacking *>(obj)) {
            out.append({item, item->mapRectToItem(root, item->boundingRect()), QStringLiteral("box"), true});
        }
    }
    return out;
}

// An item lies within its holder by design, so such a pair is no overlap. Siblings are not
// related, and are compared.
bool related(QGraphicsItem *a, QGraphicsItem *b)
{
    return a->isAncestorOf(b) || b->isAncestorOf(a);
}

// Finds what a text stands on: the commonest colour in the ring around its ink. The image must
// have 32-bit pixels, one to a page unit, with the page's origin at its corner, as render() makes
// it for an area starting at 0, 0. A ring that falls wholly outside the image gives black.
QColor groundOf(const QImage &image, const QRectF &ink)
{
    const QRect inner = ink.toAlignedRect();
    // Ink at 100, 50 of 200 by 30 gives a ring reaching from 96, 46 with a size of 208 by 38, cut
    // off at the image's edge.
    const QRect outer =
        inner.adjusted(-groundRing, -groundRing, groundRing, groundRing).intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y))
                continue;
            // The top byte of an RGB32 pixel carries no colour; setting it makes equal colours
            // count as one key.
            ++counts[row[x] | 0xff000000u];
        }
    }
    QRgb best = 0xff000000u;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QImage render(QGraphicsItem *root, const QRectF &area)
{
    // One pixel to a unit, so a rectangle in root units can be used on the image as it stands when
    // `area` starts at 0, 0. Black remains wherever nothing is drawn.
    QImage image(area.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QGraphicsScene *scene = root->scene();
    std::unique_ptr<QGraphicsScene> own;
    // Only a scene can paint items, so a root that is in none is lent to a temporary one.
    if (!scene) {
        own = std::make_unique<QGraphicsScene>();
        own->addItem(root);
        scene = own.get();
    }
    {
        // The inner block ends the painter before the image is returned: a paint device must
        // outlive the painter working on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene->render(&painter, QRectF(QPointF(0, 0), area.size()), root->mapRectToScene(area));
    }
    // The root must be taken back before `own` is destroyed, since a scene deletes the items it
    // still holds.
    if (own)
        own->removeItem(root);
    return image;
}

// The commonest colour of the pixels of `area` that `leaveOut` does not
// cover; `otherwise` where there are none.
QColor commonestColour(const QImage &image, const QRect &area, const QRect &leaveOut, QRgb otherwise)
{
    QHash<QRgb, int> counts;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x)
            if (!leaveOut.contains(x, y))
                ++counts[row[x] | 0xff000000u];
    }
    QRgb best = otherwise;
    // Below any real count, so the first colour met replaces `otherwise`. Between equal counts the
    // hash order decides, which is not fixed.
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The commonest colour of the pixels between two rectangles (outer minus inner).
QColor ringColour(const QImage &image, const QRect &outer, const QRect &inner)
{
    return commonestColour(image, outer, inner, 0xff000000u);
}

// How far a control stands out from what is around it: its edge or its
// body against the ground just outside it, whichever is the more.
qreal controlContrast(const QImage &image, const QRectF &rect)
{
    // The three samples keep away from the outline's outer border, where smoothing mixes colours:
    // the ground is read 1 to 5 pixels outside, the edge 1 to 5 pixels inside, and the body from 8
    // pixels inward.
    const QRect r = rect.toAlignedRect();
    const QColor ground = ringColour(image, r.adjusted(-5, -5, 5, 5), r.adjusted(-1, -1, 1, 1));
    const QColor edge = ringColour(image, r.adjusted(1, 1, -1, -1), r.adjusted(5, 5, -5, -5));
    // The empty rectangle leaves nothing out, so the whole body counts. checkShown asks only for
    // controls more than 20 units each way, which leaves at least 5 pixels here after 8 are taken
    // from each side.
    const QColor body = ringColour(image, r.adjusted(8, 8, -8, -8), QRect());
    return qMax(contrastRatio(edge, ground), contrastRatio(body, ground));
}

// Contrast, clearance and overlaps of the given items; `bands` are where they may lie.
QStringList checkShown(const QList<Shown> &items, const QList<QRectF> &bands, qreal clearance,
                       const QImage &image, const QString &at)
{
    // The limit follows the current look, so the image handed in must have been painted under the
    // same one.
    const qreal minimumContrast = Scheme::current().minimumContrast();
    QStringList problems;
    for (const Shown &s : items) {
        // Contrast, for words only: their colour against the ground around them.
        if (auto *label = qobject_cast<Label *>(s.item->toGraphicsObject())) {
            // The ink is the colour the label was given, not one read from the image, where
            // smoothed letter edges would blur it.
            const QColor ink = label->defaultTextColor();
            const QColor ground = groundOf(image, s.rect);
            const qreal ratio = contrastRatio(ink, ground);
            if (ratio < minimumContrast)
                problems << at + QStringLiteral(": %1 reaches %2:1 on %3 (%4 needs %5:1)")
                                     .arg(s.what, QString::number(ratio, 'f', 1), ground.name(), ink.name())
                                     .arg(minimumContrast);
        }
        // In the sun a control's outline must stand out as its words do.
        if (Scheme::current().sun() && qobject_cast<Control *>(s.item->toGraphicsObject()) &&
            s.rect.width() > 20 && s.rect.height() > 20) {
            const qreal ratio = controlContrast(image, s.rect);
            if (ratio < minimumContrast)
                problems << at + QStringLiteral(": %1 stands out %2:1 from its ground (needs %3:1)")
                                     .arg(s.what, QString::number(ratio, 'f', 1))
                                     .arg(minimumContrast);
        }
        // An item belongs to the band that holds its centre, so one that sticks out of its band is
        // measured against that band and not reported as lost. Where bands overlap, the last one
        // that holds the centre counts.
        const QPointF centre = s.rect.center();
        const QRectF *band = nullptr;
        for (const QRectF &b : bands)
            if (b.contains(centre))
                band = &b;
        if (!band) {
            problems << at + QStringLiteral(": %1 lies outside every band").arg(s.what);
            // Skips only the clearance test, which needs a band; the item still takes part in the
            // overlap test below.
            continue;
        }
        const QRectF inner = band->adjusted(clearance, clearance, -clearance, -clearance);
        // Half a unit of rounding is not a fault.
        if (!inner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(s.rect)) {
            // The smallest of the four distances, negative when the item runs past the band. With
            // a clearance of 16, a text starting 12 units from the left edge is reported with 12.
            const qreal gap = qMin(qMin(s.rect.left() - band->left(), band->right() - s.rect.right()),
                                   qMin(s.rect.top() - band->top(), band->bottom() - s.rect.bottom()));
            problems << at + QStringLiteral(": %1 lies %2 units from its band's edge (at least %3)")
                                 .arg(s.what, QString::number(gap, 'f', 0))
                                 .arg(clearance);
        }
    }
    for (int i = 0; i < items.size(); ++i) {
        // Starting after i compares each pair once and no item with itself.
        for (int j = i + 1; j < items.size(); ++j) {
            const Shown &a = items[i], &b = items[j];
            if (a.backing || b.backing || related(a.item, b.item))
                continue;
            const QRectF common = a.rect.intersected(b.rect);
            // Both sides of the common part must exceed one unit: items that touch, or share a
            // strip 30 wide and 0.8 high, are let through.
            if (common.width() > 1 && common.height() > 1)
                problems << at + QStringLiteral(": %1 overlaps %2").arg(a.what, b.what);
        }
    }
    return problems;
}

// Text of one content line as a technician reads it (bold marks and breaks gone).
QStringList wordsOf(const ContentLine &line)
{
    QStringList out;
    // Each button's label is a text of its own, so a rule cannot match across two buttons. Other
    // kinds give their one text, or nothing when it is empty.
    if (line.kind == LineKind::Buttons) {
        for (const NamedButton &b : line.buttons)
            out << b.label;
    } else if (!line.text.isEmpty()) {
        out << line.text;
    }
    for (QString &t : out) {
        t.replace(QStringLiteral("**"), QString());
        // The content writes a break as a backslash and an n. It becomes a space, not nothing, so
        // that the words on either side do not run together.
        t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    }
    return out;
}

QString where(const TextLayerSource &layer, const ContentLine &line)
{
    return QStringLiteral("%1:%2: %3").arg(layer.source.document).arg(line.line).arg(layer.name);
}

// One <text> of a drawing, with what it inherits.
struct DrawnWords {
    // The element's own id, or the one variantsOf gave it; the renderer finds the text's bounds by
    // it.
    QString id;
    QString text;
    // Inherited from the enclosing elements. A fill that QColor cannot read, such as a reference
    // to a gradient, is invalid, and the text is then passed over.
    QColor fill;
    // In the text's own units, before transforms and before the scale of the page.
    qreal size = 16;
    qint64 line = 0;
    QString onDemand; // the group shown on demand that holds it
};

// The drawing three ways (a control's pressed look, a hotspot's highlight,
// data-drawn="highlight", and what a view shows only on demand,
// data-drawn="on-demand", left out as they are at rest): every text with an id of its own (`ided`), without
// its texts (the ground they stand on), and its texts alone (their ink).
struct DrawingVariants {
    QByteArray ided, ground, ink;
    // In document order, and only the texts belonging to the state asked for.
    QList<DrawnWords> words;
    QString sheet; // a viewer's sheet, drawn in its own bounds rather than the view box
};

// Reads the drawing once and writes all three variants side by side. `shown` names the on-demand
// group to draw; when it is empty the drawing is taken at rest. Groups that are not hidden stay in
// each variant, so the transforms and attributes they pass down still hold, and the three
// renderings line up.
DrawingVariants variantsOf(const QByteArray &svg, const QString &shown)
{
    static const QSet<QString> shapes{
        QStringLiteral("rect"),     QStringLiteral("path"),    QStringLiteral("line"),
        QStringLiteral("circle"),   QStringLiteral("ellipse"), QStringLiteral("polygon"),
        QStringLiteral("polyline"), QStringLiteral("image"),   QStringLiteral("use")};
    static const QSet<QString> definitions{QStringLiteral("defs"),           QStringLiteral("clipPath"),
                                           QStringLiteral("mask"),           QStringLiteral("linearGradient"),
                                           QStringLiteral("radialGradient"), QStringLiteral("pattern")};
    DrawingVariants out;
    QXmlStreamReader in(svg);
    QXmlStreamWriter ided(&out.ided), ground(&out.ground), ink(&out.ink);
    struct Style {
        QString fill = QStringLiteral("#000000");
        qreal size = 16;
        bool hidden = false;
        QString onDemand;
    };
    // Holds one entry for each open element above a first default entry, so the root too has
    // something to inherit from. An element starts as a copy of its parent's entry, which is how
    // hiding reaches everything inside it.
    QList<Style> styles{{}};
    // Each skip counter is the depth inside a part left out of its variant, 0 while writing. A
    // hidden group with one rectangle counts 1, 2, then 1, 0 at the end tags; no end tag is
    // written without its start tag.
    int skipIded = 0, skipGround = 0, skipInk = 0, inDefinitions = 0, textDepth = 0, count = 0;
    bool afterContainer = false;
    bool collecting = false;
    bool paperWanted = false;
    while (!in.atEnd()) {
        in.readNext();
        if (in.isStartElement()) {
            const QString name = in.name().toString();
            QXmlStreamAttributes a = in.attributes();
            Style st = styles.last();
            if (a.hasAttribute(QLatin1String("fill")))
                st.fill = a.value(QLatin1String("fill")).toString();
            if (a.hasAttribute(QLatin1String("font-size")))
                st.size =
                    a.value(QLatin1String("font-size")).toString().remove(QStringLiteral("px")).toDouble();
            if (a.value(QLatin1String("display")) == QLatin1String("none") ||
                a.value(QLatin1String("visibility")) == QLatin1String("hidden"))
                st.hidden = true;
            styles << st;
            if (definitions.contains(name))
                ++inDefinitions;
            // A control's other look ("xout__down") is drawn only while pressed.
            if (a.value(QLatin1String("id")).contains(QLatin1String("__")) ||
                a.value(QLatin1String("data-drawn")) == QLatin1String("highlight"))
                st.hidden = true;
            if (a.value(QLatin1String("data-drawn")) == QLatin1String("on-demand")) {
                st.onDemand = a.value(QLatin1String("id")).toString();
                // With one group shown, the other on-demand groups stay hidden as they are at
                // rest.
                if (st.onDemand != shown)
                    st.hidden = true;
            }
            // The entry was pushed before the marks above were read, so it is replaced by the
            // finished one for the children to inherit.
            styles.last() = st;
            // Only the outermost text element makes an entry; the words of spans inside it are
            // gathered into the same one.
            if (name == QLatin1String("text") && textDepth == 0) {
                QString id = a.value(QLatin1String("id")).toString();
                if (id.isEmpty()) {
                    id = QStringLiteral("_words%1").arg(count);
                    a.append(QStringLiteral("id"), id);
                }
                // Counts the texts that are not collected as well, so a generated id does not
                // depend on which group is shown.
                ++count;
                // A text must be visible, outside definitions, and belong to exactly the state
                // asked for. When a group is shown, the texts at rest are left out, as the pass at
                // rest has already checked them.
                collecting = !st.hidden && inDefinitions == 0 && st.onDemand == shown;
                if (collecting)
                    out.words.append({id, QString(), QColor(st.fill), st.size, in.lineNumber(), st.onDemand});
            }
            if (name == QLatin1String("text"))
                ++textDepth;
            // A viewer's sheet: the group after the metric rectangle of its container,
            // drawn on its paper, its first rectangle.
            if (afterContainer && name == QLatin1String("g") && out.sheet.isEmpty() &&
                a.hasAttribute(QLatin1String("id"))) {
                // The group's id stands as the sheet until a rectangle follows; without one, the
                // group's own bounds are used.
                out.sheet = a.value(QLatin1String("id")).toString();
                paperWanted = true;
            } else if (paperWanted && name == QLatin1String("rect")) {
                paperWanted = false;
                // The id is added to `a` before anything is written, so the renderer can find the
                // paper by name.
                if (!a.hasAttribute(QLatin1String("id")))
                    a.append(QStringLiteral("id"), QStringLiteral("_paper"));
                out.sheet = a.value(QLatin1String("id")).toString();
            }
            if (name == QLatin1String("rect") && a.value(QLatin1String("id")) == QLatin1String("metric"))
                afterContainer = true;
            const bool isText = textDepth > 0;
            // Shapes inside definitions are kept in the ink variant: a clip path or mask that a
            // text uses is made of them.
            const bool isShape = shapes.contains(name) && inDefinitions == 0 && !isText;
            // Once inside a skipped part, every nested start tag adds one whatever it is, to be
            // matched by its end tag.
            if (skipGround || isText || st.hidden)
                ++skipGround;
            if (skipInk || isShape || st.hidden)
                ++skipInk;
            const bool hiddenState = st.hidden;
            auto write = [&](QXmlStreamWriter &w, bool skip) {
                if (skip)
                    return;
                w.writeStartElement(in.namespaceUri().toString(), name);
                for (const QXmlStreamNamespaceDeclaration &ns : in.namespaceDeclarations())
                    w.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
                // Writes `a`, not the reader's attributes, so that the ids added above are
                // included.
                w.writeAttributes(a);
            };
            if (hiddenState)
                ++skipIded;
            else if (skipIded)
                ++skipIded;
            write(ided, skipIded > 0);
            write(ground, skipGround > 0);
            write(ink, skipInk > 0);
        } else if (in.isEndElement()) {
            const QString name = in.name().toString();
            // Undoes what the start tag did in each variant: either the depth goes down or the end
            // tag is written, never both.
            if (skipIded)
                --skipIded;
            else
                ided.writeEndElement();
            if (skipGround)
                --skipGround;
            else
                ground.writeEndElement();
            if (skipInk)
                --skipInk;
            else
                ink.writeEndElement();
            if (definitions.contains(name))
                --inDefinitions;
            if (name == QLatin1String("text"))
                --textDepth;
            styles.removeLast();
        } else if (in.isCharacters()) {
            // The depth keeps out white space between elements: `collecting` holds its value after
            // a text has ended.
            if (textDepth > 0 && collecting)
                out.words.last().text += in.text();
            if (!skipIded)
                ided.writeCharacters(in.text().toString());
            if (!skipGround)
                ground.writeCharacters(in.text().toString());
            if (!skipInk)
                ink.writeCharacters(in.text().toString());
        }
    }
    return out;
}

QColor dominantIn(const QImage &image, const QRect &r)
{
    // An empty area gives white, the colour renderSvg lays under an opaque drawing.
    return commonestColour(image, r, QRect(), 0xffffffffu);
}

QImage renderSvg(const QByteArray &svg, const QRectF &area, qreal scale, bool transparent)
{
    QSvgRenderer renderer(svg);
    // At least one pixel each way, since an image without size cannot be painted on. An area of
    // 100 by 50 at scale 0.5 makes 50 by 25 pixels.
    QImage image((area.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(transparent ? Qt::transparent : Qt::white);
    // Makes `area` fill the image exactly, so what lies outside a viewer's sheet is cut off.
    renderer.setViewBox(area);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), area.size() * scale));
    return image;
}

} // namespace

// Checks one state of a drawing. For each text it tests the height as drawn, whether it stays
// inside, its contrast with what lies under it, and whether later strokes cover it. Height and
// edge come from the renderer's geometry, the other two from pixels.
static QStringList checkDrawingWordsShowing(const QByteArray &svg, const QString &file, qreal scale,
                                            qreal minimumSize, const QString &shown)
{
    const DrawingVariants v = variantsOf(svg, shown);
    if (v.words.isEmpty())
        return {};
    // Loaded from the variant in which each text carries an id, since bounds and transforms are
    // asked for by id.
    QSvgRenderer renderer(v.ided);
    if (!renderer.isValid())
        return {file + QStringLiteral(": not a drawing the renderer can read")};
    const QRectF area =
        v.sheet.isEmpty() ? renderer.viewBoxF()
                          : renderer.transformForElement(v.sheet).mapRect(renderer.boundsOnElement(v.sheet));
    // The same area and scale for all three, so one pixel position means the same spot in each.
    // The ink is drawn on a transparent ground, so its alpha tells letters from empty space.
    const QImage full = renderSvg(v.ided, area, scale, false);
    const QImage ground = renderSvg(v.ground, area, scale, false);
    const QImage ink = renderSvg(v.ink, area, scale, true);
    const QRect pixels = full.rect();
    const qreal minimumContrast = Scheme::current().minimumContrast();
    QStringList problems;
    for (const DrawnWords &w : v.words) {
        if (w.text.trimmed().isEmpty() || !w.fill.isValid())
            continue;
        const QString at = QStringLiteral("%1:%2: text \"%3\"").arg(file).arg(w.line).arg(shortText(w.text));
        const QTransform t = renderer.transformForElement(w.id);
        const QRectF box = t.mapRect(renderer.boundsOnElement(w.id));
        // The height of the letters as drawn: the text's own vertical, through its transforms.
        const qreal drawn = w.size * std::hypot(t.m21(), t.m22()) * scale;
        // With a limit of 19, a size of 24 at scale 0.5 comes to 12 and is reported, while 18.96
        // passes. A quarter turn does not change the height, as the two matrix terms are taken
        // together.
        if (drawn < minimumSize - 0.05)
            problems << at + QStringLiteral(" is %1 units high as drawn (at least %2)")
                                 .arg(QString::number(drawn, 'f', 1))
                                 .arg(minimumSize);
        if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) {
            problems << at + QStringLiteral(" runs past the drawing's edge");
            // The pixel tests are skipped: part of the text lies outside the images.
            continue;
        }
        // From drawing units to image pixels. With the area starting at 100, 50 and a scale of
        // 0.5, a box at 140, 70 of 60 by 20 becomes 20, 10 of 30 by 10.
        const QRect r =
            QRectF((box.topLeft() - area.topLeft()) * scale, box.size() * scale).toAlignedRect() & pixels;
        if (r.isEmpty())
            continue;
        // No ring is needed here as in groundOf: the texts are gone from this variant, so the
        // ground can be read right where the letters stand.
        const QColor under = dominantIn(ground, r);
        const qreal ratio = contrastRatio(w.fill, under);
        if (ratio < minimumContrast)
            problems << at + QStringLiteral(" reaches %1:1 on %2 (%3 needs %4:1)")
                                 .arg(QString::number(ratio, 'f', 1), under.name(), w.fill.name())
                                 .arg(minimumContrast);
        // Ink of the words that the finished drawing shows in another colour: a stroke laid over them.
        int inked = 0, hidden = 0;
        // Of 400 inked pixels, 21 changed ones are enough for a report (21 * 20 is 420), while 20
        // are not.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb *mine = reinterpret_cast<const QRgb *>(ink.constScanLine(y));
            // Inside this loop `shown` is a row of the finished drawing, not the group named by
            // the parameter.
            const QRgb *shown = reinterpret_cast<const QRgb *>(full.constScanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) {
                // Smoothed letter edges are partly transparent and mix with the ground in the
                // finished drawing; counted, they would look covered when nothing lies over them.
                if (qAlpha(mine[x]) < 250)
                    continue;
                ++inked;
                const int d = std::abs(qRed(mine[x]) - qRed(shown[x])) +
                              std::abs(qGreen(mine[x]) - qGreen(shown[x])) +
                              std::abs(qBlue(mine[x]) - qBlue(shown[x]));
                // The three channel differences are summed. A shift of 30 in each makes 90 and
                // still passes as the same colour.
                if (d > 90)
                    ++hidden;
            }
        }
        // A twentieth of the ink is a letter's worth: a stroke across a word, or a control over its end.
        if (inked > 0 && hidden * 20 > inked)
            problems << at + QStringLiteral(" is covered by the drawing (%1 % of its ink)")
                                 .arg(hidden * 100 / inked);
    }
    return problems;
}

QStringList checkDrawingWords(const QByteArray &svg, const QString &file, qreal scale, qreal minimumSize)
{
    // At rest, then each group a view shows on demand (a kit's overlay), as it is shown.
    QStringList problems = checkDrawingWordsShowing(svg, file, scale, minimumSize, QString());
    // Searches the raw text of the drawing, so within the tag the id has to stand before
    // data-drawn for the group to be found.
    static const QRegularExpression onDemand(
        QStringLiteral(R"re(<g\b[^>]*\bid="([^"]+)"[^>]*\bdata-drawn="on-demand")re"));
    for (auto it = onDemand.globalMatch(QString::fromUtf8(svg)); it.hasNext();)
        problems += checkDrawingWordsShowing(svg, file, scale, minimumSize, it.next().captured(1));
    return problems;
}

// The order of the colours does not matter. The result runs from 1 for equal luminance to 21 for
// black on white (1.05 / 0.05).
qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Reads one rule to a line; blank lines and lines starting with # are passed over. A line that
// cannot be read is noted in `errors` with its number, counted from 1, and reading goes on.
TermRules TermRules::parse(const QString &text, const QString &sourceName)
{
    TermRules rules;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString raw = lines[i].trimmed();
        if (raw.isEmpty() || raw.startsWith(QLatin1Char('#')))
            continue;
        const QString at = QStringLiteral("%1:%2").arg(sourceName).arg(i + 1);
        if (raw.startsWith(QLatin1String("avoid "))) {
            const QString rest = raw.mid(6);
            const int bar = rest.indexOf(QLatin1Char('|'));
            const QString variant = (bar < 0 ? rest : rest.left(bar)).trimmed().toLower();
            // Only the bar and the variant are required. The variant is kept in lower case, the
            // term after the bar as written.
            if (bar < 0 || variant.isEmpty())
                rules.errors << at + QStringLiteral(": an avoid line reads avoid VARIANT | TERM");
            else
                rules.avoid.append({variant, rest.mid(bar + 1).trimmed()});
        } else if (raw.startsWith(QLatin1String("imperative "))) {
            // One line may list several words. They are stored in lower case because imperativesOf
            // looks them up that way.
            for (const QString &w : raw.mid(11).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                rules.imperatives.insert(w.toLower());
        } else {
            rules.errors << at + QStringLiteral(": unknown line: ") + raw;
        }
    }
    return rules;
}

const TermRules &TermRules::packaged()
{
    // Read at the first call and kept from then on. If the file cannot be opened the rules are
    // empty but for one error, and a check run with them finds nothing, so a caller has to look at
    // `errors` as well.
    static const TermRules rules = [] {
        QFile f(QStringLiteral(":/pages/glossary.terms"));
        if (!f.open(QIODevice::ReadOnly)) {
            TermRules none;
            none.errors << QStringLiteral("glossary.terms: the word rules are not packaged");
            return none;
        }
        return parse(QString::fromUtf8(f.readAll()), QStringLiteral("glossary.terms"));
    }();
    return rules;
}

// The words of a drawing as a page shows it, at the scale it is drawn; read once per drawing and scale.
QStringList pictureWords(const QString &symbol, qreal scale)
{
    static QHash<QString, QStringList> seen;
    // The look is part of the key because the drawing is adapted to it before the check. Scales
    // are told apart to three decimals: 0.5 and 0.5004 share one entry.
    const QString key = symbol + QLatin1Char('@') + QString::number(scale, 'f', 3) + Scheme::current().key();
    if (auto it = seen.constFind(key); it != seen.constEnd())
        return *it;
    QFile f(QStringLiteral(":/art/%1.svg").arg(symbol));
    QStringList problems;
    if (f.open(QIODevice::ReadOnly))
        problems = checkDrawingWords(Scheme::current().adaptSvg(f.readAll()), QStringLiteral("art/%1.svg").arg(symbol),
                                     scale, minimumDrawnSize);
    // Also keeps an empty result, including the one for a drawing that could not be opened.
    seen.insert(key, problems);
    return problems;
}

// Checks the page as it stands, then the pictures on it, then each card on its own. `bands` are in
// the units of `root` and run from top to bottom: the last one decides how far down the page is
// painted.
QStringList checkLegibility(QGraphicsItem *root, const QList<QRectF> &bands, const QString &at)
{
    const QRectF area(0, 0, 640, bands.isEmpty() ? ClassB2::fullHeight : qMax(ClassB2::fullHeight, bands.last().bottom()));
    const QList<Shown> shown = shownItems(root, root);
    QStringList problems = checkShown(shown, bands, edgeClearance, render(root, area), at);
    for (const Shown &s : shown) {
        if (auto *picture = qobject_cast<SvgPicture *>(s.item->toGraphicsObject())) {
            const QRectF own = picture->boundingRect();
            // Height on the page over the picture's own height is the scale its words are drawn
            // at: 400 units shown as 200 give 0.5. An empty picture is skipped, as it would divide
            // by zero.
            if (own.height() > 0)
                for (const QString &p : pictureWords(picture->objectName(), s.rect.height() / own.height()))
                    problems << at + QStringLiteral(", picture: ") + p;
        }
    }

    // Each card as it is shown over the page: on the screen, its words readable and clear of each other.
    QList<Card *> cards;
    QList<QGraphicsItem *> stack = root->childItems();
    while (!stack.isEmpty()) {
        QGraphicsItem *item = stack.takeLast();
        // Unlike shownItems, this walk goes through hidden items as well, since a card is usually
        // hidden until it is called up.
        stack += item->childItems();
        if (auto *card = qobject_cast<Card *>(item->toGraphicsObject()))
            cards << card;
    }
    for (Card *card : std::as_const(cards)) {
        QList<QGraphicsItem *> shownNow;
        // Each hidden item from the card up to the root has to be made visible, because a card
        // inside a hidden parent would still not be painted. Only the items changed here are
        // remembered.
        for (QGraphicsItem *it = card; it && it != root; it = it->parentItem()) {
            if (!it->isVisible()) {
                it->setVisible(true);
                shownNow << it;
            }
        }
        const QRectF rect = card->mapRectToItem(root, card->cardRect());
        const QString where = at + QStringLiteral(", card ") + card->objectName();
        if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
            problems
                << where +
                       QStringLiteral(": runs past the screen (%1 to %2)").arg(rect.top()).arg(rect.bottom());
        // The page is painted again now that the card is showing, and the card's own rectangle is
        // the only band its contents may lie in.
        problems += checkShown(shownItems(root, card), {rect}, cardClearance, render(root, area), where);
        // Puts the page back as it was before the next card is painted; otherwise this card could
        // lie in that one's image.
        for (QGraphicsItem *it : std::as_const(shownNow))
            it->setVisible(false);
    }
    return problems;
}

namespace {

// The imperatives that open a clause of the words (clauses cut where
// `clauses` matches): each one is an action asked for.
QStringList imperativesOf(const QString &words, const TermRules &rules, const QRegularExpression &clauses)
{
    static const QRegularExpression leading(QStringLiteral("^[\\s\\d.·→−\\-]+"));
    QStringList verbs;
    for (QString clause : words.split(clauses, Qt::SkipEmptyParts)) {
        // Takes off numbering, bullets and dashes, so "2 - Cierre la llave" begins with "Cierre".
        // Only the first word of a clause is looked up; a verb further in does not count.
        clause.remove(leading);
        const QString first = clause.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (rules.imperatives.contains(first.toLower()))
            verbs << first;
    }
    return verbs;
}

// Any clause of the words, alternatives ("a o b") and quotations apart.
const QRegularExpression &anyClause()
{
    static const QRegularExpression clauses(QStringLiteral("[.:;,¿?!()«»]|\\s(?:y|e|o|luego|después)\\s"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return clauses;
}

} // namespace

QStringList checkTerms(const TextLayerSource &layer, const TermRules &rules)
{
    QStringList problems;
    // A note is set small: what the technician must do is body text.
    for (const ContentLine &line : layer.lines) {
        if (line.kind != LineKind::Note)
            continue;
        for (const QString &words : wordsOf(line))
            if (const QStringList verbs = imperativesOf(words, rules, anyClause()); !verbs.isEmpty())
                problems << where(layer, line) +
                                QStringLiteral(" asks for an action in a note (%1); write it as body text: %2")
                                    .arg(verbs.join(QStringLiteral(", ")), shortText(words));
    }
    // The patterns are built once for the layer, not once for each line. They point into
    // `rules.avoid`, which must not change while they are in use.
    QList<QPair<QRegularExpression, const TermRules::Avoid *>> patterns;
    for (const TermRules::Avoid &a : rules.avoid)
        patterns.append(
            {QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(a.variant)),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::UseUnicodePropertiesOption),
             &a});
    for (const ContentLine &line : layer.lines) {
        for (const QString &words : wordsOf(line)) {
            for (const auto &p : patterns) {
                // With Unicode properties an accented letter is part of a word, so a variant
                // "presi" is not found in "presión". A variant repeated in the same words is
                // reported once.
                if (p.first.match(words).hasMatch())
                    problems << where(layer, line) + QStringLiteral(" writes \"%1\"; the guide says %2")
                                                         .arg(p.second->variant, p.second->use);
            }
        }
    }
    return problems;
}

QStringList checkFacts(const TextLayerSource &layer, const FactChecker &checker)
{
    // The first title that is not empty names the context for the whole layer. Without one, the
    // checker is asked with an empty title.
    QString title;
    for (const ContentLine &line : layer.lines)
        if (line.kind == LineKind::Title && title.isEmpty())
            title = line.text;
    const FactContext context = checker.contextOf(title);
    QStringList problems;
    for (const ContentLine &line : layer.lines)
        for (const QString &words : wordsOf(line))
            for (const QString &p : checker.checkWords(words, context, title))
                problems << where(layer, line) + QStringLiteral(": ") + p;
    return problems;
}

QStringList imperativeWarnings(const TextLayerSource &layer, const TermRules &rules)
{
    // "a o b" offers a choice of one action, so "o" does not cut here.
    static const QRegularExpression actions(QStringLiteral("[.:;,¿?!()]|\\s(?:y|e|luego|después)\\s"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QStringList warnings;
    for (const ContentLine &line : layer.lines) {
        // Buttons, values and labels are left out of the count.
        if (line.kind == LineKind::Buttons || line.kind == LineKind::Value || line.kind == LineKind::Label)
            continue;
        for (const QString &words : wordsOf(line)) {
            const QStringList verbs = imperativesOf(words, rules, actions);
            // "Cierre la llave y abra la purga" counts two when both verbs are in the rules. "Abra
            // o cierre" stays one clause and counts one, by its first word.
            if (verbs.size() > 1)
                warnings << where(layer, line) + QStringLiteral(" asks for %1 actions (%2): %3")
                                                     .arg(verbs.size())
                                                     .arg(verbs.join(QStringLiteral(", ")), shortText(words));
        }
    }
    return warnings;
}

} // namespace ardevo
