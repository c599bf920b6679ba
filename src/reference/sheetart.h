#pragma once
#include <QHash>
#include <QRectF>
#include <QStringList>
#include <QSvgRenderer>
#include <QTransform>
#include <functional>
#include <memory>

class QXmlStreamAttributes;

namespace ardevo {

class ArtCache;
class SvgArt;
class SvgWords;
class SymbolLibrary;

// The art of a viewer, read from its symbol's SVG: a group `container` that
// holds the viewport rectangle `metric` and one sheet, and the controls drawn
// on the sheet (they zoom and move with it). Geometry is in container units.
class SheetArt {
public:
    struct ControlArt {
        QString name;
        QHash<QString, QRectF> states; // "up" is the plain element; container units
    };

    // nullptr (logged) when the art lacks the container, the viewport or the sheet.
    // Art is read once into the guide's art cache: a sheet opened again shares what was read.
    static std::shared_ptr<const SheetArt> load(ArtCache &cache, const SymbolLibrary &symbols,
                                                const QString &symbol, const QString &sheet);
    // The same from SVG text, read anew.
    static std::shared_ptr<const SheetArt> fromSvg(const QString &symbol, const QString &sheet,
                                                   const QString &svg);

    // Placeholders `<g id="ID" .../>` that code fills when the art is read,
    // so that a sheet can show a table the guide already holds.
    using Filler = std::function<QString(const QXmlStreamAttributes &placeholder)>;
    static bool addFiller(const QString &id, Filler fill);
    // The SVG text with every placeholder filled.
    static QString filled(const QString &svg);

    QString symbol;
    QString sheet;
    QPointF containerAt; // where the container sits in the symbol (page units)
    QRectF metric;       // the viewport
    QRectF sheetRect;    // the sheet at scale 1, as drawn: its first rectangle, the paper
    QRectF paper;        // the same in document units; the view of `plain`
    QList<ControlArt> controls;
    std::shared_ptr<QSvgRenderer> full; // the whole symbol; draws the controls
    std::shared_ptr<QSvgRenderer>
        plain;           // the sheet without its controls, viewed on its paper; draws the cached picture
    QByteArray plainSvg; // the same as text, for a renderer of its own on another thread
    std::shared_ptr<const SvgArt>
        draft;              // a quick likeness of `plain` (its words set as text), for the first frames
    quint64 serial = 0;     // names this art's drawing in the art cache (a hash of the drawing)
    QTransform toContainer; // document -> container units
    std::shared_ptr<const SvgWords> words; // the sheet's words, for a screen reader (document units)

    // The element's rectangle in document units, for rendering it.
    QRectF documentRect(const QString &id) const;
};

} // namespace ardevo
