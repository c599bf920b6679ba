// The parts catalogue as a technician feels it: from the press that
// completes the size/system pair to the first painted frame of the drawing
// with its parts list loaded, and one frame of a drag on a drawing zoomed to
// 2.5, painted with the software raster.
#include "app/driver.h"
#include "app/guide.h"
#include "benchsupport.h"
#include "core/partscatalogue.h"
#include "core/partslist.h"
#include "core/usagesink.h"
#include "parts/drawingview.h"
#include "shell/guidestate.h"
#include "render/frameclock.h"
#include "runtime/memory.h"
#include "render/stage.h"
#include "shell/shmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ardevo;
using bench::BenchGuide;
using bench::percentile;

namespace {

QString ms(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

int main(int argc, char *argv[])
{
    ardevo::keepImageMemory(); // as the guide does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    BenchGuide bench;
    Guide &guide = *bench.guide;
    Stage *stage = guide.stage();
    Driver driver(guide);
    SHMAIN *host = guide.host();

    // 1. Press that completes the pair -> first frame with the list loaded,
    //    over every choice of the lookup table.
    const std::vector<PartsChoice> &choices = partsChoices();
    const int rounds = 240;
    std::vector<double> open;
    open.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const PartsChoice &c = choices[i % choices.size()];
        const PartsLine *line = PartsCatalogue::packaged().line(c.line);
        driver.run(
            QStringLiteral("open PartsIndex\ntap %1\ntap %2").arg(line ? line->button : QString(), c.model));
        QElapsedTimer t;
        t.start();
        driver.step(QStringLiteral("tap ") + c.system);
        auto *view = dynamic_cast<DrawingView *>(host->current());
        if (!view) {
            std::fprintf(stderr, "no view for %s %s\n", qPrintable(c.system), qPrintable(c.model));
            return 1;
        }
        while (!view->B->isLoaded())
            guide.state().workers.settle();
        stage->viewport()->repaint();
        open.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // 2. Drag frames at scale 2.5: pointer moves, the frame tick places the
    //    drawing, the frame is painted.
    QTextStream out(stdout);
    out << "open a drawing from the completing press, over " << rounds << " choices: median "
        << ms(percentile(open, 0.5)) << " ms (target < 50), p95 " << ms(percentile(open, 0.95)) << " ms\n";
    for (const char *view : {"WaterParts", "ElecPartsSV", "BurnerPartsSV"}) {
        const char *script = !qstrcmp(view, "WaterParts") ? "open PartsIndex\ntap t1\ntap b200\ntap water"
                             : !qstrcmp(view, "ElecPartsSV")
                                 ? "open PartsIndex\ntap t1\ntap b200\ntap elec"
                                 : "open PartsIndex\ntap t1\ntap b200\ntap burner";
        driver.run(QString::fromLatin1(script) + QStringLiteral("\ntap b1\npinch 3"));
        stage->viewport()->repaint();
        std::vector<double> frames;
        const int n = 300;
        frames.reserve(n);
        driver.step(QStringLiteral("press 320 600"));
        for (int i = 1; i <= n; ++i) {
            // Back and forth over 240 units, so the drawing stays on screen.
            const int phase = i % 120;
            const double dx = phase < 60 ? phase * 4 : (120 - phase) * 4;
            QElapsedTimer t;
            t.start();
            driver.step(QStringLiteral("move %1 %2").arg(320 - dx).arg(600 - dx / 2));
            guide.clock()->advance(1);
            stage->viewport()->repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
        driver.step(QStringLiteral("release 320 600"));
        out << "drag frame on " << view << " at scale 2.5, over " << n << " frames: median "
            << ms(percentile(frames, 0.5)) << " ms, p95 " << ms(percentile(frames, 0.95))
            << " ms (target < 8)\n";
        driver.step(QStringLiteral("tick 60"));
    }
    return 0;
}
