#include "platform/label.h"

#include <QFont>
#include <QTextBlockFormat>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace ardevo {

Label::Label(const QString &name, const QString &text, const Style &style, qreal width, QGraphicsItem *parent)
    : QGraphicsTextItem(parent), m_style(style)
{
    setObjectName(name);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    document()->setDocumentMargin(0);
    if (width > 0)
        setTextWidth(width);
    setText(text);
}

void Label::setText(const QString &text)
{
    m_text = text;
    setPlainText(text);
    apply();
}

void Label::setHtmlText(const QString &html, const QString &plain)
{
    m_text = plain;
    setHtml(html);
    apply();
}

void Label::setStyle(const Style &style)
{
    m_style = style;
    apply();
}

void Label::setColor(const QColor &color)
{
    m_style.color = color;
    apply();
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

void Label::apply()
{
    QFont font(m_style.family);
    font.setPixelSize(int(m_style.size));
    font.setBold(m_style.bold);
    setFont(font);
    setDefaultTextColor(m_style.color);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setAlignment(m_style.align);
    block.setLineHeight(m_style.lineHeight, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(block);
}

} // namespace ardevo
