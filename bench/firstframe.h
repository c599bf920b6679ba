#pragma once
// What the start-up benchmarks share, and nothing of the guide: the bare
// QGraphicsView program includes it too, so both are timed the same way.
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdio>

namespace ardevo::bench {

// Notes that the watched viewport has painted.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Prints "KEY ms" from the launch time the caller gave in
// ARDEVO_BENCH_LAUNCHED_NS (ns since the epoch) to now; 2 when it is missing.
inline int printSinceLaunch(const char *key)
{
    const qint64 launched = qEnvironmentVariable("ARDEVO_BENCH_LAUNCHED_NS").toLongLong();
    const qint64 now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (launched <= 0) {
        std::fprintf(stderr, "set ARDEVO_BENCH_LAUNCHED_NS to the launch time\n");
        return 2;
    }
    std::printf("%s %.2f\n", key, double(now - launched) / 1e6);
    return 0;
}

} // namespace ardevo::bench
