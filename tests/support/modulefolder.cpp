// Tests and benchmarks are built outside the guide's folder: they tell the
// guide where its modules are built, before anything loads one.
#include "runtime/modules.h"

namespace {
const bool told = (ardevo::modules::addSearchPath(QStringLiteral(ARDEVO_MODULE_DIR)), true);
} // namespace
