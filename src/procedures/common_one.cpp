#include "procedures/common_one.h"

#include "shell/pageregistry.h"

namespace ardevo {

common_one::common_one() : StepPage(QStringLiteral("common_one")) {}

void common_one::onControl(const QString &control, const QString &target)
{
    if (control == QLatin1String("btn1"))
        heaterpick = firstLine;
    else if (control == QLatin1String("btn2"))
        heaterpick = secondLine;
    goTo(target);
}

ARDEVO_REGISTER_PAGE("common_one", new common_one());

} // namespace ardevo
