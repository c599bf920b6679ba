#include "procedures/common_two.h"

#include "procedures/common_one.h"
#include "shell/pageregistry.h"

namespace ardevo {

common_two::common_two() : StepPage(QStringLiteral("common_two")) {}

void common_two::onControl(const QString &control, const QString &target)
{
    if (control == QLatin1String("tap1btn")) {
        goTo(common_one::heaterpick == common_one::firstLine ? QStringLiteral("SHELL1") : QStringLiteral("SHELL2"));
        return;
    }
    goTo(target);
}

ARDEVO_REGISTER_PAGE("common_two", new common_two());

} // namespace ardevo
