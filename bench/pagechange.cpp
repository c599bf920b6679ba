// Start-up and page-change times, as a technician feels them: from the
// start of main() to the first painted frame of the home screen, and from a
// control's dothis() through the next painted frame.
#include "app/guide.h"
#include "platform/stage.h"
#include "shell/guidestate.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"
#include "shell/usagesink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ardevo;

namespace {

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            o->removeEventFilter(this);
            const bool r = QObject::eventFilter(o, e);
            painted = true;
            return r;
        }
        return false;
    }
};

class NoUsage : public UsageSink {
public:
    void UseUpdate(const QString &) override {}
    void readCurrentData() override {}
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    NoUsage usage;
    Guide::Options options;
    options.manualTicks = true;
    options.manualTime = true;
    options.usage = &usage; // the store's disk work is not what this measures
    Guide guide(options);
    Stage *stage = guide.stage();
    stage->resize(int(Stage::width), int(Stage::height));
    PaintWatch watch;
    stage->viewport()->installEventFilter(&watch);
    stage->show();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstFrame = sinceStart.nsecsElapsed() / 1e6;

    QStringList pages;
    for (const PageRow &row : guide.state().content.rows())
        if (guide.state().registry.has(row.name) && row.name != QLatin1String("About1"))
            pages << row.name;
    if (pages.isEmpty()) {
        std::fprintf(stderr, "no pages to change between\n");
        return 1;
    }

    const int rounds = 400;
    std::vector<double> times;
    times.reserve(rounds);
    SHMAIN *host = guide.host();
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        Page *next = guide.state().registry.create(pages[i % pages.size()]);
        t.start();
        host->dothis(next);
        stage->viewport()->repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
        // Pages that fell out of the history are deleted between frames, as in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTextStream out(stdout);
    out << "cold start to first home frame: " << QString::number(firstFrame, 'f', 1) << " ms (target < 300)\n";
    out << "page change over " << rounds << " changes among " << pages.size() << " pages: median "
        << QString::number(percentile(times, 0.5), 'f', 2) << " ms (target < 8), p95 "
        << QString::number(percentile(times, 0.95), 'f', 2) << " ms\n";
    return 0;
}
