/*
 * Resolves the module's entry once and keeps the answer for the process, so a failed load stays
 * null.
 */
#include "video/videoengine.h"

#include "platform/modules.h"

namespace ardevo {

VideoEngine *VideoEngine::instance()
{
    static VideoEngine *engine = [] {
        auto *entry = reinterpret_cast<ArdevoVideoEngineEntry *>(
            modules::entry("ardevo_videoengine", "ardevo_video_engine"));
        return entry ? entry() : nullptr;
    }();
    return engine;
}

} // namespace ardevo
