#pragma once
#include "shell/steppage.h"

namespace ardevo {

// The first entry question: which heater line is on the bench. The answer
// outlives the page, because the "where to look" control further on shows
// a different cabinet for each line.
class common_one : public StepPage {
public:
    common_one();

    static inline const QString firstLine = QStringLiteral("Solvanta");
    static inline const QString secondLine = QStringLiteral("Corbelle");
    // Empty until the first choice; keeps the last choice for the whole run.
    static inline QString heaterpick;

protected:
    void onControl(const QString &control, const QString &target) override;
};

} // namespace ardevo
