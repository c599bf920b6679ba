/*
 * Draws a sheet's SVG through SvgArt, within a view set once at construction.
 */
#include "reference/sheetdraft.h"

namespace ardevo {

SheetDraft::SheetDraft(const QByteArray &svg, const QRectF &view) : m_art(svg), m_view(view)
{
    m_art.setViewBox(view);
}

void SheetDraft::draw(QPainter *painter, const QRectF &target) const
{
    // An empty view draws nothing.
    if (!m_view.isEmpty())
        m_art.render(painter, target);
}

} // namespace ardevo
