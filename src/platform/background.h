#pragma once
#include <QObject>
#include <functional>

namespace ardevo {

// Work too slow for a frame, done off the interface thread: `work` runs on a
// worker and returns what is then run on the interface thread, unless the
// context is gone by then. The answer never arrives before the caller has
// returned. `work` must not touch objects of the interface thread.
class Background {
public:
    using Answer = std::function<void()>;
    using Work = std::function<Answer()>;

    static void run(QObject *context, Work work);

    // Waits for the work in flight and delivers its answers now, as a
    // scripted run does between two actions and before a picture is taken.
    static void settle();
};

} // namespace ardevo
