#pragma once
#include "shell/steppage.h"

namespace ardevo {

// The first entry question: which heater line is on the bench. The answer
// outlives the page (Choices::heaterpick), because the "where to look"
// control further on shows a different cabinet for each line.
class common_one : public StepPage {
public:
    explicit common_one(GuideState &state);

protected:
    void onControl(const QString &control, const QString &target) override;
};

} // namespace ardevo
