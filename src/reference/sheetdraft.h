#pragma once
#include "platform/svgart.h"

#include <QByteArray>
#include <QRectF>

class QPainter;

namespace ardevo {

// A quick likeness of a sheet's still art, for the frames before its exact
// picture is ready: the shapes drawn by the SVG renderer, the words set as
// text from the glyph cache (see SvgArt). The same words in the same
// places, their edges shaded a little differently.
class SheetDraft {
public:
    // `svg` is the sheet's art; `view` the part of it that is drawn (its paper).
    explicit SheetDraft(const QByteArray &svg, const QRectF &view);

    // Draws the view into `target` (painter units), as QSvgRenderer::render does.
    void draw(QPainter *painter, const QRectF &target) const;

    // How many texts are drawn from the glyph cache; the rest stay with the renderer.
    int wordCount() const { return m_art.wordCount(); }

private:
    SvgArt m_art;
    QRectF m_view;
};

} // namespace ardevo
