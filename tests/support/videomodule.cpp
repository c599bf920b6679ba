// Tests and benchmarks are built outside the guide's folder: they tell the
// guide where its player module is built, before anything plays.
#include "video/videoengine.h"

namespace {
const bool told = (ardevo::VideoEngine::addSearchPath(QStringLiteral(ARDEVO_VIDEO_MODULE_DIR)), true);
} // namespace
