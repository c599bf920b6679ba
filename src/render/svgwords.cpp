/*
 * Walks an SVG once, turns its text into placed lines, and answers questions about names and
 * reading from them. parse() keeps a stack with a Frame for each open element, so that a text
 * takes over font, anchor, hiding and control from its ancestors and its transforms can be
 * multiplied up to the root. The lookups go through lines(), which runs the parse on first use,
 * and they select lines by the ids stored with them.
 */
#include "render/svgwords.h"

#include "render/svgsyntax.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>
#include <QtMath>
#include <algorithm>

namespace ardevo {

namespace {

struct Frame {
    QString id;
    QTransform transform; // this element's units to its parent's
    QString family = QStringLiteral("Liberation Sans");
    qreal size = 16;
    bool bold = false;
    QString anchor;
    bool hidden = false;
    bool drawnElsewhere = false;
    QString control;
};

// Lays an element's attributes over a frame copied from its parent. The id and the transform are
// replaced even when absent, as neither is inherited: a parent's transform left in place would
// count twice in the chain. The other fields change when the element says so, and hidden is set
// but not cleared, so nothing inside a hidden group comes back.
void inherit(Frame &f, const QXmlStreamAttributes &a)
{
    f.id = a.value(QLatin1String("id")).toString();
    f.transform = svgTransform(a.value(QLatin1String("transform")));
    if (a.hasAttribute(QLatin1String("font-family")))
        f.family = a.value(QLatin1String("font-family"))
                       .toString()
                       .section(QLatin1Char(','), 0, 0)
                       .trimmed()
                       .remove(QLatin1Char('\''))
                       .remove(QLatin1Char('"'));
    if (a.hasAttribute(QLatin1String("font-size")))
        f.size = svgLength(a.value(QLatin1String("font-size")), f.size);
    if (a.hasAttribute(QLatin1String("font-weight"))) {
        const QStringView w = a.value(QLatin1String("font-weight"));
        // toInt() gives 0 for a word, so "normal" switches an inherited bold off.
        f.bold = w == QLatin1String("bold") || w == QLatin1String("bolder") || w.toInt() >= 600;
    }
    if (a.hasAttribute(QLatin1String("text-anchor")))
        f.anchor = a.value(QLatin1String("text-anchor")).toString();
    if (a.value(QLatin1String("class")).split(QLatin1Char(' ')).contains(QLatin1String("control")))
        f.control = f.id;
    if (a.value(QLatin1String("aria-hidden")) == QLatin1String("true") ||
        a.value(QLatin1String("display")) == QLatin1String("none"))
        f.hidden = true;
}

// A lone letter, digit or sign beside words: an icon's glyph.
bool isGlyph(const QString &text)
{
    return text.size() <= 1;
}

} // namespace

void SvgWords::parse() const
{
    // Set before reading, so that a drawing which breaks off with an XML error is not read again.
    // The lines found before the error are kept.
    m_parsed = true;
    QList<Frame> stack;
    QXmlStreamReader xml(m_svg);
    // Multiplies from the inside out: a point passes through the element's own transform first and
    // the outermost one last.
    auto chainOf = [&stack](const QTransform &own) {
        QTransform chain = own;
        for (qsizetype i = stack.size() - 1; i >= 0; --i)
            chain = chain * stack[i].transform;
        return chain;
    };
    auto idsOf = [&stack](const QString &own) {
        QStringList ids;
        if (!own.isEmpty())
            ids << own;
        for (qsizetype i = stack.size() - 1; i >= 0; --i)
            if (!stack[i].id.isEmpty())
                ids << stack[i].id;
        return ids;
    };
    auto addLine = [this](const QString &raw, const Frame &style, QPointF at, const QTransform &chain,
                          const QStringList &within) {
        const QString text = QString(raw).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
        if (text.isEmpty() || style.drawnElsewhere)
            return;
        QFont font(style.family);
        font.setPixelSize(qMax(1, qRound(style.size)));
        font.setBold(style.bold);
        const QFontMetricsF metrics(font);
        const qreal w = metrics.horizontalAdvance(text);
        // y is the baseline and x the anchor point. With x at 100, a measured width of 40 and the
        // anchor "middle", the box starts at 80, and its top lies one ascent above y.
        qreal x = at.x();
        if (style.anchor == QLatin1String("middle"))
            x -= w / 2;
        else if (style.anchor == QLatin1String("end"))
            x -= w;
        const QRectF local(x, at.y() - metrics.ascent(), w, metrics.ascent() + metrics.descent());
        // The angle to which the chain turns the x axis. For text turned by 90 degrees, rotating
        // the mapped box by -90 lays the words in horizontal rows again, while rect keeps the
        // place where they are drawn.
        const qreal turn = qRadiansToDegrees(std::atan2(chain.m12(), chain.m11()));
        const QRectF order = qAbs(turn) < 1 ? chain.mapRect(local)
                                            : (chain * QTransform().rotate(-turn)).mapRect(local);
        m_lines.append({text, chain.mapRect(local), order, style.size, style.bold, within, style.hidden,
                        style.control});
    };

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
        Frame frame = stack.isEmpty() ? Frame{} : stack.last();
        if (stack.isEmpty()) {
            // The document element: its view is the drawing's own units.
            frame.id = a.value(QLatin1String("id")).toString();
            stack.append(frame);
            continue;
        }
        inherit(frame, a);
        static const QStringList indirect{QStringLiteral("defs"),     QStringLiteral("symbol"),
                                          QStringLiteral("clipPath"), QStringLiteral("mask"),
                                          QStringLiteral("pattern"),  QStringLiteral("marker"),
                                          QStringLiteral("title"),    QStringLiteral("desc")};
        // The flag reaches all descendants through the copied frames, and addLine() drops their
        // text.
        if (indirect.contains(xml.name().toString()))
            frame.drawnElsewhere = true;
        if (a.hasAttribute(QLatin1String("aria-label")) && !frame.id.isEmpty())
            m_labels.append({frame.id, a.value(QLatin1String("aria-label")).toString().simplified()});
        // A text pushes no frame, because the loop below reads past its end tag. With a frame
        // pushed, the stack would stay one too deep for the elements that follow.
        if (xml.name() != QLatin1String("text")) {
            stack.append(frame);
            continue;
        }
        // A text: its own characters, and spans that either run on in its
        // line or start lines of their own (a span with its own y).
        const QTransform chain = chainOf(frame.transform);
        const QStringList within = idsOf(frame.id);
        QPointF at(svgLength(a.value(QLatin1String("x")), 0), svgLength(a.value(QLatin1String("y")), 0));
        QString line;
        Frame lineStyle = frame;
        // depth is 1 inside the text itself and 0 after its end tag. A direct child with a y
        // closes the running line and opens the next; characters of other spans join the current
        // line in its style.
        for (int depth = 1; depth > 0 && !xml.atEnd();) {
            xml.readNext();
            if (xml.isStartElement()) {
                ++depth;
                const QXmlStreamAttributes s = xml.attributes();
                if (depth == 2 && s.hasAttribute(QLatin1String("y"))) {
                    addLine(line, lineStyle, at, chain, within);
                    line.clear();
                    at = QPointF(svgLength(s.value(QLatin1String("x")), at.x()),
                                 svgLength(s.value(QLatin1String("y")), at.y()));
                    // Starts from the text's frame again, so that one span's style does not carry
                    // into the next. The text's transform and id are put back, as chain and within
                    // were built from them.
                    lineStyle = frame;
                    inherit(lineStyle, s);
                    lineStyle.transform = frame.transform;
                    lineStyle.id = frame.id;
                }
            } else if (xml.isEndElement()) {
                --depth;
            } else if (xml.isCharacters()) {
                line += xml.text();
            }
        }
        addLine(line, lineStyle, at, chain, within);
    }
}

const QList<SvgWords::Line> &SvgWords::lines() const
{
    if (!m_parsed)
        parse();
    return m_lines;
}

QList<SvgWords::Line> SvgWords::within(const QString &id) const
{
    if (id.isEmpty())
        return lines();
    QList<Line> out;
    for (const Line &l : lines())
        if (l.within.contains(id))
            out << l;
    return out;
}

std::optional<QString> SvgWords::labelOf(const QString &id) const
{
    // Called for its effect: the parse behind it also fills m_labels.
    lines();
    for (const auto &[element, label] : m_labels)
        if (element == id)
            return label;
    return std::nullopt;
}

// Without an aria-label, hidden lines are dropped, and single characters too if a longer line
// remains; a button showing just "+" is still named "+". The lines of the largest size form the
// name: for sizes 24, 24 and 16 the first two are joined by a space and the third is the
// description.
SvgWords::Naming SvgWords::naming(const QString &id) const
{
    if (const auto label = labelOf(id))
        return {*label, QString()};
    QList<Line> shown;
    for (const Line &l : within(id))
        if (!l.hidden)
            shown << l;
    const bool hasWords =
        std::any_of(shown.begin(), shown.end(), [](const Line &l) { return !isGlyph(l.text); });
    if (hasWords)
        shown.erase(std::remove_if(shown.begin(), shown.end(), [](const Line &l) { return isGlyph(l.text); }),
                    shown.end());
    qreal largest = 0;
    for (const Line &l : shown)
        largest = qMax(largest, l.size);
    QStringList name, description;
    for (const Line &l : shown)
        (l.size >= largest - 0.01 ? name : description) << l.text;
    return {name.join(QLatin1Char(' ')), description.join(QLatin1Char(' '))};
}

// Words on a control are left out unless that control is the element asked for. The largest size
// is taken from the lines that pass the same test, so a big button caption does not keep a page
// title from being the heading.
QList<Words> SvgWords::readable(const QString &id) const
{
    const QList<Line> all = within(id);
    qreal largest = 0;
    for (const Line &l : all)
        if (!l.hidden && (l.control.isEmpty() || l.control == id))
            largest = qMax(largest, l.size);
    QList<Words> out;
    for (const Line &l : all) {
        if (l.hidden || (!l.control.isEmpty() && l.control != id))
            continue;
        const bool heading = largest >= 28 && l.size >= largest - 0.01;
        out.append({l.text, l.rect, heading ? TextRole::Heading : TextRole::Plain, l.order});
    }
    return out;
}

} // namespace ardevo
