#pragma once
#include <QObject>
#include <QThreadPool>
#include <functional>

namespace ardevo {

// Work too slow for a frame, done off the interface thread: `work` runs on a
// worker and returns what is then run on the interface thread, unless the
// context is gone by then. The answer never arrives before the caller has
// returned. `work` must not touch objects of the interface thread. The guide
// owns one; it waits for the work in flight when it goes.
class Background {
public:
    using Answer = std::function<void()>;
    using Work = std::function<Answer()>;

    Background();
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    void run(QObject *context, Work work);

    // Waits for the work in flight and delivers its answers now, as a
    // scripted run does between two actions and before a picture is taken.
    void settle();

private:
    QThreadPool m_workers;
};

} // namespace ardevo
