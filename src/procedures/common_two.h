#pragma once
#include "shell/steppage.h"

namespace ardevo {

// What the heater shows. Its picture control opens the cabinet of the line
// chosen on the first question: one sheet for the first line, two for the
// second (and for a run that never chose, as when the service procedure
// restarts here).
class common_two : public StepPage {
public:
    explicit common_two(GuideState &state);

protected:
    void onControl(const QString &control, const QString &target) override;
};

} // namespace ardevo
