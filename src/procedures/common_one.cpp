/*
 * Stores the heater line behind btn1 or btn2 in the shared choices, then follows the control's
 * target.
 */
#include "procedures/common_one.h"

#include "shell/guidestate.h"

namespace ardevo {

common_one::common_one(GuideState &state) : StepPage(state, QStringLiteral("common_one")) {}

void common_one::onControl(const QString &control, const QString &target)
{
    if (control == QLatin1String("btn1"))
        state().choices.heaterpick = HeaterLine::Solvanta;
    else if (control == QLatin1String("btn2"))
        state().choices.heaterpick = HeaterLine::Corbelle;
    // Other controls reach this with the stored line unchanged.
    goTo(target);
}

ARDEVO_REGISTER_PAGE("common_one", new common_one(state));

} // namespace ardevo
