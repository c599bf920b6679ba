// Pages that later parts of the guide provide. Controls may already lead
// there; until a page is registered such a control does nothing and logs.
#include "shell/pageregistry.h"

namespace ardevo {

namespace {
const bool registered = [] {
    PageRegistry::instance().addKnownLater({
        // first pages of the procedure families
        QStringLiteral("AGS2_one"), QStringLiteral("AGS3_one"), QStringLiteral("HLS6_one"),
        QStringLiteral("HLS7_one"), QStringLiteral("SFS9_one"), QStringLiteral("SFS10_one"),
        QStringLiteral("THERM11_one"), QStringLiteral("THERM12_one"), QStringLiteral("IGNIT16_one"),
        QStringLiteral("BLOW14_one"), QStringLiteral("ND5_one"), QStringLiteral("SS13_one"),
        // reference, how-to and parts
        QStringLiteral("specialIndex"), QStringLiteral("heatexchangertable"),
    });
    return true;
}();
} // namespace

} // namespace ardevo
