#pragma once
#include "render/artcache.h"
#include "render/readable.h"

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QSvgRenderer>
#include <QTextLayout>
#include <memory>
#include <vector>

namespace ardevo {

// An SVG drawing whose words are set as text. The SVG renderer fills every
// glyph of a <text> as an outline path, laid out again at each drawing: on
// a page with a labelled drawing that was four fifths of its first frame.
// Here the drawing is rendered without its words, and each word line is laid
// out once, exactly where and as large as the renderer would put it, and
// drawn from the font's glyph cache. Elements keep their ids and bounds.
class SvgArt {
public:
    explicit SvgArt(const QByteArray &svg);
    SvgArt(const SvgArt &) = delete;
    SvgArt &operator=(const SvgArt &) = delete;
    ~SvgArt();

    bool isValid() const { return m_shapes->isValid(); }
    QRectF viewBoxF() const { return m_shapes->viewBoxF(); }
    // The part of the drawing that render(painter, bounds) fits into its bounds.
    void setViewBox(const QRectF &view) { m_shapes->setViewBox(view); }
    QSize defaultSize() const { return m_shapes->defaultSize(); }
    bool elementExists(const QString &id) const { return m_shapes->elementExists(id); }
    QRectF boundsOnElement(const QString &id) const { return m_shapes->boundsOnElement(id); }
    QTransform transformForElement(const QString &id) const { return m_shapes->transformForElement(id); }
    // The element's bounds in drawing units, its parents' transforms applied.
    QRectF elementRect(const QString &id) const
    {
        return transformForElement(id).mapRect(boundsOnElement(id));
    }

    // As QSvgRenderer::render: one element fitted into `bounds`, or the whole drawing.
    void render(QPainter *painter, const QString &id, const QRectF &bounds) const;
    void render(QPainter *painter, const QRectF &bounds) const;

    // How many word lines the drawing sets as text (tests).
    int wordCount() const { return int(m_words.size()); }

private:
    struct Words;
    void drawWords(QPainter *painter, const QString &within, const QTransform &toTarget) const;
    // The renderer's own mapping of `source` onto `target`.
    QTransform fitted(const QRectF &target, const QRectF &source) const;

    std::unique_ptr<QSvgRenderer> m_shapes;
    std::vector<std::unique_ptr<Words>> m_words;
};

// A whole drawing shown as a picture, through the shared art cache.
class SvgWords;

// A whole drawing shown as a picture, through the shared art cache. A screen
// reader reads it as one picture named by its words.
class SvgPicture : public QGraphicsObject, public Readable {
    Q_OBJECT
public:
    SvgPicture(std::shared_ptr<SvgArt> art, const QString &name, QGraphicsItem *parent = nullptr,
               std::shared_ptr<const SvgWords> words = nullptr);
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;
    QList<Words> words() const override;
    bool readsAsPicture() const override { return true; }

private:
    std::shared_ptr<SvgArt> m_art;
    std::shared_ptr<const SvgWords> m_words;
    QRectF m_bounds;
    ArtCache::Trace m_trace;
};

} // namespace ardevo
