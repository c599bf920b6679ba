/*
 * Turns a text into laid-out lines and draws them through an image cache. setText() and
 * setHtmlText() both reduce their input to blocks, which setBlocks() hands to relayout(); that
 * rebuilds the layouts and, from them, the label's size and ink rectangle. A new style or width
 * lays the kept blocks out again, while a new colour only drops the cache key. paint() builds the
 * key again when it is empty, so a change to the look must clear it.
 */
#include "render/label.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace ardevo {

namespace {

// Splits plain text into paragraphs at its line breaks.
std::vector<QString> paragraphs(const QString &text)
{
    std::vector<QString> out;
    for (const QString &p : text.split(QLatin1Char('\n')))
        out.push_back(p);
    return out;
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded again. An ampersand
// that starts none of the listed entities stays as it is.
QString unescaped(QStringView html)
{
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (html[i] != QLatin1Char('&')) {
            out += html[i];
            continue;
        }
        static const std::pair<const char *, char16_t> entities[] = {
            {"&amp;", u'&'}, {"&lt;", u'<'}, {"&gt;", u'>'}, {"&quot;", u'"'}, {"&#39;", u'\''}};
        bool matched = false;
        for (const auto &[name, ch] : entities) {
            const QLatin1StringView n(name);
            if (html.mid(i).startsWith(n)) {
                out += QChar(ch);
                // One less than the entity's length, because the loop's own increment takes the
                // last character.
                i += n.size() - 1;
                matched = true;
                break;
            }
        }
        if (!matched)
            out += html[i];
    }
    return out;
}

} // namespace

Label::Label(const QString &name, const QString &text, const Style &style, qreal width, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_text(text), m_style(style), m_width(width)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    // m_text already holds this text, so the call lays it out without emitting textChanged().
    setText(text);
}

Label::~Label() = default;

QList<Words> Label::words() const
{
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
    // Runs of spaces collapse too: "one", a blank line and "two" read as "one two". A label with
    // nothing but white space reports no words.
    text = text.simplified();
    if (text.isEmpty())
        return {};
    return {{text, drawnRect(), m_role}};
}

void Label::setText(const QString &text)
{
    const bool changed = text != m_text;
    m_text = text;
    m_html.clear();
    std::vector<Block> blocks;
    for (QString &p : paragraphs(text))
        blocks.push_back({std::move(p), {}});
    setBlocks(std::move(blocks));
    if (changed)
        emit textChanged();
}

void Label::setHtmlText(const QString &html, const QString &plain)
{
    // Only the plain text is compared, so a change in the bold runs alone is laid out without a
    // signal. The plain text is taken as the caller gives it, not derived from the markup.
    const bool changed = plain != m_text;
    m_text = plain;
    m_html = html;
    // Only the markup content documents write: bold runs and line breaks.
    // A line break stays inside its paragraph, as in rich text.
    Block block;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    qsizetype boldFrom = -1;
    QStringView rest(html);
    // Each pass takes the text up to the next tag, then the tag. For "a<b>bc</b>" the first adds
    // "a" and sets boldFrom to 1; the second adds "bc" and records a bold run from 1, 2 characters
    // long.
    while (!rest.isEmpty()) {
        const qsizetype tag = rest.indexOf(QLatin1Char('<'));
        block.text += unescaped(rest.first(tag < 0 ? rest.size() : tag));
        if (tag < 0)
            break;
        rest = rest.mid(tag);
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        // A "<" that is never closed is kept as text, along with what follows it.
        if (close < 0) {
            block.text += unescaped(rest);
            break;
        }
        // Tags are matched exactly; one that fits no case below is dropped, while the text around
        // it stays.
        const QStringView name = rest.first(close + 1);
        rest = rest.mid(close + 1);
        if (name == QLatin1String("<br>") || name == QLatin1String("<br/>") ||
            name == QLatin1String("<br />")) {
            block.text += QChar(QChar::LineSeparator);
        } else if (name == QLatin1String("<b>")) {
            boldFrom = block.text.size();
        } else if (name == QLatin1String("</b>") && boldFrom >= 0) {
            block.formats.append({int(boldFrom), int(block.text.size() - boldFrom), bold});
            boldFrom = -1;
        }
    }
    // A bold run left open reaches to the end of the text.
    if (boldFrom >= 0)
        block.formats.append({int(boldFrom), int(block.text.size() - boldFrom), bold});
    std::vector<Block> blocks;
    blocks.push_back(std::move(block));
    setBlocks(std::move(blocks));
    if (changed)
        emit textChanged();
}

void Label::setStyle(const Style &style)
{
    m_style = style;
    relayout();
}

void Label::setColor(const QColor &color)
{
    // The colour is how the lines are drawn; the layout does not change.
    m_style.color = color;
    // The key contains the colour; with the old key, paint() would ask for the image in the old
    // colour.
    m_cacheKey.clear();
    update();
}

void Label::setTextWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    relayout();
}

qreal Label::idealWidth() const
{
    qreal widest = 0;
    for (const auto &layout : m_layouts)
        for (int i = 0; i < layout->lineCount(); ++i)
            widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
    if (m_width < 0)
        return widest;
    // Wrapped lines are narrower than the paragraph laid out in one line.
    Label unwrapped(QString(), QString(), m_style, -1);
    // The blocks are handed over directly, so bold runs count with their own widths. This label
    // has width -1, so the call below returns from the branch above and goes no deeper.
    unwrapped.setBlocks(m_blocks);
    return unwrapped.idealWidth();
}

QFont Label::font() const
{
    QFont font(m_style.family);
    font.setPixelSize(int(m_style.size));
    font.setBold(m_style.bold);
    if (m_style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_style.letterSpacing);
    return font;
}

void Label::setBlocks(std::vector<Block> blocks)
{
    m_blocks = std::move(blocks);
    relayout();
}

void Label::relayout()
{
    // Must come before m_size changes, because the scene still has the item filed under its old
    // rectangle.
    prepareGeometryChange();
    const QFont font = this->font();

    QTextOption option(m_style.align);
    option.setWrapMode(m_width >= 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    const bool wraps = m_width >= 0;

    m_layouts.clear();
    for (const Block &b : m_blocks) {
        auto layout = std::make_unique<QTextLayout>(b.text, font);
        layout->setTextOption(option);
        layout->setFormats(b.formats);
        layout->setCacheEnabled(true);
        m_layouts.push_back(std::move(layout));
    }
    // Unwrapped text is aligned within its longest line: measured first.
    qreal widest = 0;
    if (!wraps) {
        for (const auto &layout : m_layouts) {
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                // Wide enough that lines end only at explicit breaks, which makes the natural
                // width the true one.
                line.setLineWidth(1e6);
                widest = std::max(widest, line.naturalTextWidth());
            }
            layout->endLayout();
        }
    }
    const qreal lineWidth = wraps ? m_width : widest;
    qreal y = 0;
    for (const auto &layout : m_layouts) {
        layout->beginLayout();
        qreal top = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, top));
            // Lines are spaced by a share of the whole pixels the font takes,
            // cut to the 1/64 unit glyph positions are held in.
            const qreal spacing =
                std::ceil(line.ascent() + line.descent() + line.leading()) * m_style.lineHeight / 100;
            // For example, metrics adding up to 30.2 round up to 31; at 115 percent that is 35.65,
            // cut to 35.640625.
            top += std::trunc(spacing * 64) / 64;
        }
        layout->endLayout();
        layout->setPosition(QPointF(0, y));
        y += top;
    }
    m_size = QSizeF(lineWidth, y);
    m_ink = QRectF();
    for (const auto &layout : m_layouts)
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // A blank line has height but no width; adding its rectangle would stretch the ink
            // over empty space. The others are moved by their layout's position, since line
            // rectangles are relative to it.
            if (line.naturalTextWidth() > 0)
                m_ink |= line.naturalTextRect().translated(layout->position());
        }
    m_cacheKey.clear();
    update();
}

QRectF Label::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

QRectF Label::drawnRect() const
{
    return m_ink;
}

void Label::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Holds whatever affects the drawing, so labels that look alike get equal keys. The "t:" and
    // "h:" marks keep plain text that merely contains "<b>" apart from real markup.
    if (m_cacheKey.isEmpty())
        m_cacheKey = QStringLiteral("label:%1:%2:%3:%4:%5:%6:%7:%8|")
                         .arg(m_style.family)
                         .arg(m_style.size)
                         .arg(int(m_style.bold))
                         .arg(m_style.color.name(QColor::HexArgb))
                         .arg(int(m_style.align))
                         .arg(m_style.lineHeight)
                         .arg(m_style.letterSpacing)
                         .arg(m_width) +
                     (m_html.isEmpty() ? QStringLiteral("t:") + m_text : QStringLiteral("h:") + m_html);
    // The image spans the words, not the whole line box: a short line in a wide
    // band would otherwise be filled and copied mostly empty. A few units of
    // room take glyphs that reach past their advance.
    const QRectF &ink = m_ink;
    // Left-aligned words 90 wide in a label 600 wide give an area from -4 to 94. A label without
    // ink falls back to its whole rectangle.
    const QRectF area =
        ink.isEmpty() ? boundingRect() : ink.adjusted(-4, 0, 4, 0) & boundingRect().adjusted(-4, 0, 4, 0);
    ArtCache::paint(
        painter, area, m_cacheKey, m_trace, this,
        [&](QPainter *into) {
            into->setPen(m_style.color);
            for (const auto &layout : m_layouts)
                layout->draw(into, QPointF(0, 0));
        },
        ArtCache::Keep::WhileMoving);
}

} // namespace ardevo
