#pragma once
#include <QStringView>
#include <QTransform>

namespace ardevo {

// The two readers of the guide's SVG (the art renderer and the words a
// screen reader and the validation read) must place every word alike, so
// they share how a length and a transform are read.

// The leading number of a length ("24", "24px", " -1.5e2"); `otherwise` when
// there is none.
qreal svgLength(QStringView v, qreal otherwise);

// An SVG transform list, in Qt's order (the rightmost operation applies first).
QTransform svgTransform(QStringView list);

} // namespace ardevo
