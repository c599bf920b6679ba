#pragma once
#include <QColor>
#include <QRectF>

class QPainter;

namespace ardevo {

// How the keyboard focus is drawn around a control or a field: two bands,
// so that one of them stands out on any ground (the black on the pale
// tints, the yellow on the dark ones and on the buttons themselves). This
// is the one place for its colours and sizes: a scheme for bright sun or
// large text changes them on the stage (Stage::setFocusRing) for every
// control and field at once.
struct FocusRing {
    QColor outer = QColor(0x00, 0x00, 0x00);
    QColor inner = QColor(0xff, 0xd4, 0x00);
    qreal band = 4;    // the width of each band, window units
    qreal gap = 2;     // between the control's edge and the ring
    qreal radius = 20; // of the ring's inner edge at its corners

    // How far outside the rectangle it surrounds the ring reaches.
    qreal reach() const { return gap + 2 * band; }
    // Draws the ring around `around` (the painter's units are window units).
    void paint(QPainter *painter, const QRectF &around) const;
};

} // namespace ardevo
