#pragma once
#include <QString>

namespace ardevo {

// Choices that outlive the pages they are made on.
struct ButtonStates {
    // The igniter type chosen on IGNIT16_twelve: "Flat" until a choice is
    // made, then the last choice, for the rest of the run.
    static inline QString Ignitor = QStringLiteral("Flat");
};

} // namespace ardevo
