#pragma once
#include "render/svgart.h"
#include "render/svgwords.h"

#include <QGraphicsObject>
#include <QHash>
#include <QSvgRenderer>
#include <functional>
#include <memory>

namespace ardevo {

// An SVG drawing instantiated as a display object. Each top-level element
// with an id becomes a child item of that name: plain art, a control (class
// "control"), or a settable text (a <text> with class "label"). An element
// "name__state" is the labelled state "state" of child "name"; the plain
// "name" element is its "up" state. Ids starting with "_" are anonymous art.
class SvgSymbol : public QGraphicsObject {
    Q_OBJECT
public:
    // The top-level elements of a drawing, listed once per drawing; `drawing`
    // names the drawing's art in the art cache.
    struct Listing;
    static std::shared_ptr<const Listing> list(const QByteArray &data, const QString &drawing,
                                               std::shared_ptr<const SvgWords> words = nullptr);

    SvgSymbol(const QString &symbol, std::shared_ptr<const Listing> listing, std::shared_ptr<SvgArt> art,
              QGraphicsItem *parent = nullptr);
    // The same, listing the drawing now (art made outside a library).
    SvgSymbol(const QString &symbol, const QByteArray &data, std::shared_ptr<SvgArt> art,
              QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    QStringList states(const QString &child) const { return m_states.value(child); }
    // Shows the labelled state of a named child; false if it has no such state.
    bool showState(const QString &child, const QString &state);

private:
    std::shared_ptr<SvgArt> m_art;
    QHash<QString, QStringList> m_states;
};

// Art by symbol name. Symbols come from providers (content documents build
// text layers) and from SVG files in the packaged art folder.
class SymbolLibrary {
public:
    using Provider = std::function<QGraphicsObject *(const QString &symbol)>;
    using Query = std::function<bool(const QString &symbol)>;

    SymbolLibrary() = default;
    SymbolLibrary(const SymbolLibrary &) = delete;
    SymbolLibrary &operator=(const SymbolLibrary &) = delete;

    void setArtFolder(const QString &folder) { m_artFolder = folder; }
    void addProvider(Query has, Provider make);

    bool has(const QString &symbol) const;
    // A new instance named after the symbol, or nullptr (logged once per name).
    QGraphicsObject *create(const QString &symbol);
    // The renderer of an SVG symbol, shared between instances.
    std::shared_ptr<QSvgRenderer> renderer(const QString &symbol);
    // The drawing of an SVG symbol with its words set as text, shared between
    // instances: what symbols and pictures are drawn with.
    std::shared_ptr<SvgArt> art(const QString &symbol);
    // The packaged SVG text of a symbol, for views that lay out nested art
    // themselves; empty when there is no such file.
    QByteArray svgData(const QString &symbol) const;
    // The words of an SVG symbol as a reader finds them, shared between
    // instances; read when first asked for.
    std::shared_ptr<const SvgWords> words(const QString &symbol);

private:
    QString m_artFolder = QStringLiteral(":/art");
    QList<QPair<Query, Provider>> m_providers;
    QHash<QString, std::shared_ptr<QSvgRenderer>> m_renderers;
    QHash<QString, std::shared_ptr<SvgArt>> m_arts;
    QHash<QString, std::shared_ptr<const SvgWords>> m_words;
    // Whole-page drawings are large: each is listed once.
    QHash<QString, std::shared_ptr<const SvgSymbol::Listing>> m_listings;
    mutable QHash<QString, QByteArray> m_files; // the files read, by symbol
    QSet<QString> m_reportedMissing;
    // The scheme the art above was read for: the sun's art is drawn otherwise.
    mutable QString m_scheme;
    void followScheme() const;
};

} // namespace ardevo
