// From the tap on a how-to lesson to the first video frame painted on the
// stage, headless, over several runs: prints the median and the slowest.
#include "app/driver.h"
#include "app/guide.h"
#include "runtime/memory.h"
#include "render/display.h"
#include "render/stage.h"
#include "shell/page.h"
#include "shell/shmain.h"
#include "video/mobilevideo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>

using namespace ardevo;

int main(int argc, char *argv[])
{
    ardevo::keepImageMemory(); // as the guide does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Guide::Options options;
    options.manualTicks = true;
    options.manualTime = true;
    Guide guide(options);
    guide.stage()->resize(int(Stage::width), int(Stage::height));
    guide.stage()->show();
    Driver driver(guide);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        driver.step(QStringLiteral("home"));
        driver.step(QStringLiteral("open HowtoIndex"));
        QElapsedTimer t;
        t.start();
        driver.step(QStringLiteral("tap voltbtn"));
        auto *video =
            qobject_cast<MobileVideo *>(findNamed(guide.host()->current(), QStringLiteral("thisvid")));
        if (!video) {
            std::fprintf(stderr, "no video page\n");
            return 1;
        }
        while (video->framesShown() < 1 && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        guide.stage()->grabStage(1.0); // the frame painted with the page around it
        ms << t.nsecsElapsed() / 1e6;
        driver.step(QStringLiteral("back"));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("video start (tap to first painted frame): median %.1f ms, max %.1f ms over %d runs\n",
                ms[ms.size() / 2], ms.last(), int(ms.size()));
    return 0;
}
