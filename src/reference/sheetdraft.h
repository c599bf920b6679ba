#pragma once
#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QTransform>
#include <memory>
#include <vector>

class QPainter;
class QSvgRenderer;
class QTextLayout;

namespace ardevo {

// A quick likeness of a sheet's still art, for the frames before its exact
// picture is ready. QtSvg lays out every word again at each drawing and fills
// each glyph's outline, which is nearly all that a table of words costs. Here
// the shapes are drawn by QtSvg and the words are laid out once, as QtSvg
// lays them out, and drawn from the glyph cache: the same words in the same
// places, their edges shaded a little differently.
class SheetDraft {
public:
    // `svg` is the sheet's art; `view` the part of it that is drawn (its paper).
    explicit SheetDraft(const QByteArray &svg, const QRectF &view);
    ~SheetDraft();
    SheetDraft(const SheetDraft &) = delete;
    SheetDraft &operator=(const SheetDraft &) = delete;

    // Draws the view into `target` (painter units), as QSvgRenderer::render does.
    void draw(QPainter *painter, const QRectF &target) const;

    // How many texts are drawn from the glyph cache; the rest stay with QtSvg.
    int wordCount() const { return int(m_words.size()); }

private:
    struct Words {
        QTransform toDocument; // from the layout's own units (100 px type) to the document
        std::unique_ptr<QTextLayout> layout;
        QColor colour;
    };
    std::unique_ptr<QSvgRenderer> m_shapes;
    std::vector<Words> m_words;
    QRectF m_view;
};

} // namespace ardevo
