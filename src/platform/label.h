#pragma once
#include "platform/devicecache.h"

#include <QColor>
#include <QGraphicsTextItem>

namespace ardevo {

// A named text on screen. Labels never take taps: a tap on a label over a
// control reaches the control beneath.
class Label : public QGraphicsTextItem {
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

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Rich text with <b>, <i> and line breaks, as content documents write it.
    void setHtmlText(const QString &html, const QString &plain);
    void setStyle(const Style &style);
    void setColor(const QColor &color);
    // Where the words are drawn, in item units: the union of the laid-out
    // lines, tight to the text (the item's own rectangle spans its full width).
    QRectF drawnRect() const;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    // Lays the words out once, in their final font, format and width.
    void rebuild();

    QString m_text;
    QString m_html; // empty for plain text
    Style m_style;
    qreal m_width = -1;
    QString m_cacheKey;
    DeviceCache::Trace m_trace;
};

} // namespace ardevo
