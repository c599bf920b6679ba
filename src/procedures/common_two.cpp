/*
 * Sends the picture control to a cabinet page picked by the stored heater line; other controls
 * follow their own target.
 */
#include "procedures/common_two.h"

#include "shell/guidestate.h"

namespace ardevo {

common_two::common_two(GuideState &state) : StepPage(state, QStringLiteral("common_two")) {}

void common_two::onControl(const QString &control, const QString &target)
{
    if (control == QLatin1String("tap1btn")) {
        // Every value but Solvanta leads to SHELL2.
        goTo(state().choices.heaterpick == HeaterLine::Solvanta ? QStringLiteral("SHELL1")
                                                                 : QStringLiteral("SHELL2"));
        return;
    }
    goTo(target);
}

ARDEVO_REGISTER_PAGE("common_two", new common_two(state));

} // namespace ardevo
