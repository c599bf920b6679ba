#pragma once
#include <QString>
#include <optional>

namespace ardevo {

// One reading accepted with Enter, as the page judged it.
struct ReadingNote {
    enum class Verdict { InRange, OutOfRange, NotANumber };
    QString page;
    QString text; // as typed
    QString unit;
    std::optional<double> low, high; // the expected range, where the page has one
    Verdict verdict = Verdict::InRange;
    // What the page worked out from the reading (the thermistor's resistance window).
    QString workedOut;
};

} // namespace ardevo
