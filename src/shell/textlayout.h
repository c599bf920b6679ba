#pragma once
#include "core/contentmodel.h"

#include <QColor>
#include <QRectF>

class QGraphicsItem;
class QGraphicsObject;

namespace ardevo {

class Card;
class SymbolLibrary;
class TextLayer;

// Draws a text layer from its lines: words flowed into the page's panel
// bands, pictures by symbol name, controls, labels, field slots and cards as
// named children. One function per line kind.
class TextLayout {
public:
    explicit TextLayout(SymbolLibrary &symbols) : m_symbols(symbols) {}

    // The layer laid into the given bands (page units).
    TextLayer *build(const TextLayerSource &source, const QList<QRectF> &bands) const;

private:
    // Where the next line of a run goes.
    struct Flow {
        QGraphicsItem *parent;
        qreal width;
        bool dark;
        QString layer;
        qreal y = 0;
        qreal trailing = 0; // space after the last element does not count
        qreal pictures = 0;     // the height the pictures took
        void after(qreal gap)
        {
            y += gap;
            trailing = gap;
        }
    };

    void layBand(TextLayer *layer, const QList<ContentLine> &lines, int from, int to,
                 const QList<QRectF> &bands) const;
    qreal layRun(const QList<ContentLine> &lines, int from, int to, Flow flow, qreal *pictures = nullptr) const;
    // Large words: the bands' heights shared out by what each band holds;
    // where all of it needs more than the screen, each band as tall as it
    // needs, and the page scrolls.
    QList<QRectF> shareBands(const TextLayerSource &source, const QList<QRectF> &bands) const;
    Card *layCard(const QList<ContentLine> &lines, int at, int end, QGraphicsItem *parent, qreal width,
                  qreal areaHeight, const QString &layer) const;

    void layTitle(const ContentLine &line, Flow &flow) const;
    void layParagraph(const ContentLine &line, Flow &flow) const;
    void layBullet(const ContentLine &line, Flow &flow) const;
    void laySafety(const ContentLine &line, Flow &flow) const;
    void layValue(const ContentLine &line, Flow &flow) const;
    void layAsk(const ContentLine &line, Flow &flow) const;
    void layNote(const ContentLine &line, Flow &flow) const;
    void layLabel(const ContentLine &line, Flow &flow) const;
    void layGap(const ContentLine &line, Flow &flow) const;
    void layPicture(const ContentLine &line, Flow &flow) const;
    void layButtons(const ContentLine &line, Flow &flow) const;
    void layField(const ContentLine &line, Flow &flow) const;
    // A card inside a card; returns the index of its end line.
    int layPopup(const QList<ContentLine> &lines, int at, Flow &flow) const;

    SymbolLibrary &m_symbols;
};

} // namespace ardevo
