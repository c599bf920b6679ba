#pragma once
#include <QString>

namespace ardevo {

// The number a reading page compares with its limits, taken from the field's
// text. Spaces around the text are ignored and an empty text reads as 0.
// Text that is not a number gives NaN: every comparison with a limit is then
// false, so such a reading is never flagged.
double readingValue(const QString &text);

} // namespace ardevo
