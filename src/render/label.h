#pragma once
#include "render/artcache.h"
#include "render/readable.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QTextLayout>
#include <memory>
#include <vector>

namespace ardevo {

// A named text on screen. Labels never take taps: a tap on a label over a
// control reaches the control beneath.
//
// The words are shaped and broken into lines once, straight into text
// layouts: a rich-text document per label cost more than everything else on
// a page put together, and labels need none of what it offers beyond bold
// runs and line breaks.
class Label : public QGraphicsObject, public Readable {
    Q_OBJECT
public:
    struct Style {
        qreal size = 26;
        bool bold = false;
        QColor color = QColor(0x14, 0x14, 0x14);
        Qt::Alignment align = Qt::AlignLeft;
        QString family = QStringLiteral("Liberation Sans");
        qreal lineHeight = 115;  // percent
        qreal letterSpacing = 0; // units added between letters
    };

    Label(const QString &name, const QString &text, const Style &style, qreal width = -1,
          QGraphicsItem *parent = nullptr);
    ~Label() override;

    QString text() const { return m_text; }
    QString toPlainText() const { return m_text; }
    void setText(const QString &text);
    // Rich text as content documents write it: <b>…</b> and <br>, the rest
    // escaped (&amp; &lt; &gt; &quot; &#39;).
    void setHtmlText(const QString &html, const QString &plain);
    void setStyle(const Style &style);
    void setColor(const QColor &color);
    QColor defaultTextColor() const { return m_style.color; }
    // The font the words are laid out in (bold runs add their weight to it).
    QFont font() const;

    // Lines wrap at `width` units; below zero they never wrap and the label
    // is as wide as its longest line.
    void setTextWidth(qreal width);
    // The width of the longest line laid out without wrapping.
    qreal idealWidth() const;

    // Where the words are drawn, in item units: the union of the laid-out
    // lines, tight to the text (the item's own rectangle spans its full width).
    QRectF drawnRect() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // What the words are to a screen reader (a heading, a safety line...).
    TextRole textRole() const { return m_role; }
    void setTextRole(TextRole role) { m_role = role; }
    // Its words as a screen reader reads them: one run, its lines joined.
    QList<Words> words() const override;

signals:
    // The words changed: a screen reader reading them is told.
    void textChanged();

private:
    // One paragraph: its words and where its bold runs are.
    struct Block {
        QString text;
        QList<QTextLayout::FormatRange> formats;
    };
    void setBlocks(std::vector<Block> blocks);
    // Breaks the paragraphs into lines at the current width and font.
    void relayout();

    QString m_text;
    QString m_html; // empty for plain text
    Style m_style;
    qreal m_width = -1;
    std::vector<Block> m_blocks;
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    QSizeF m_size;
    QRectF m_ink; // the union of the laid-out lines
    QString m_cacheKey;
    ArtCache::Trace m_trace;
    TextRole m_role = TextRole::Plain;
};

} // namespace ardevo
