#include "platform/label.h"

#include <QFont>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace ardevo {

Label::Label(const QString &name, const QString &text, const Style &style, qreal width, QGraphicsItem *parent)
    : QGraphicsTextItem(parent), m_text(text), m_style(style), m_width(width)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    rebuild();
}

void Label::setText(const QString &text)
{
    m_text = text;
    m_html.clear();
    rebuild();
}

void Label::setHtmlText(const QString &html, const QString &plain)
{
    m_text = plain;
    m_html = html;
    rebuild();
}

void Label::setStyle(const Style &style)
{
    m_style = style;
    rebuild();
}

void Label::setColor(const QColor &color)
{
    // The colour is the item's default text colour; the layout does not change.
    m_style.color = color;
    setDefaultTextColor(color);
    m_cacheKey.clear();
    update();
}

QRectF Label::drawnRect() const
{
    QRectF drawn;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (line.naturalTextWidth() > 0)
                drawn |= line.naturalTextRect().translated(layout->position());
        }
    }
    return drawn;
}

void Label::rebuild()
{
    // Every change to the document lays it out again: empty it first, so the
    // settings cost nothing and the words are laid out once, in their final
    // font, format and width.
    QTextDocument *doc = document();
    doc->clear();
    doc->setDocumentMargin(0);
    QFont font(m_style.family);
    font.setPixelSize(int(m_style.size));
    font.setBold(m_style.bold);
    if (m_style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_style.letterSpacing);
    setFont(font);
    setDefaultTextColor(m_style.color);
    if (m_width > 0)
        setTextWidth(m_width);
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setAlignment(m_style.align);
    block.setLineHeight(m_style.lineHeight, QTextBlockFormat::ProportionalHeight);
    // Blocks made by the line breaks below take this format with them.
    cursor.setBlockFormat(block);
    if (m_html.isEmpty()) {
        cursor.insertText(m_text);
    } else {
        // Rich text brings formats of its own; the style goes over them.
        cursor.insertHtml(m_html);
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(block);
    }
    m_cacheKey.clear();
}

void Label::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    if (m_cacheKey.isEmpty())
        m_cacheKey = QStringLiteral("label:%1:%2:%3:%4:%5:%6:%7|")
                         .arg(m_style.family)
                         .arg(m_style.size)
                         .arg(int(m_style.bold))
                         .arg(defaultTextColor().name(QColor::HexArgb))
                         .arg(int(m_style.align))
                         .arg(m_style.lineHeight)
                         .arg(textWidth()) +
                     (m_html.isEmpty() ? QStringLiteral("t:") + m_text : QStringLiteral("h:") + m_html);
    const QRectF bounds = boundingRect();
    DeviceCache::paint(painter, bounds, m_cacheKey, m_trace, this, [&](QPainter *into) {
        // All of it, whatever part of the screen asked for this paint.
        QStyleOptionGraphicsItem whole(*option);
        whole.exposedRect = bounds;
        QGraphicsTextItem::paint(into, &whole, widget);
    });
}

} // namespace ardevo
