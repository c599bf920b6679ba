// Frame times as a technician feels them, with the usage store on:
//
//   ardevo-bench pages WIDTH     every page change from the tap (press and release on the
//                                control, page built, shown and painted), WIDTH pixels wide
//   ardevo-bench about WIDTH     each tick of the About slide, moved and painted
//   ardevo-bench firstframe      process launch to the first painted home frame; the launch
//                                time comes from ARDEVO_BENCH_LAUNCHED_NS (ns since the epoch)
//   ardevo-bench walk N          N scripted page changes through the driver; peak memory
//   ardevo-bench search WIDTH    the search: its index built on a worker (time, memory it
//                                adds), then each key of real queries typed into the search
//                                page, from the key to the repainted results
//
// Each mode prints "key value" lines; scripts/bench runs them and makes the table.
//
// For finding where the time goes: ARDEVO_BENCH_ROUNDS (pages: rounds over every change,
// default 5), ARDEVO_BENCH_DETAIL=1 (pages: every page's median on stderr),
// ARDEVO_BENCH_ONLY=REGEX (pages: only the changes to matching pages),
// ARDEVO_BENCH_NOCACHE=1 (art drawn directly, the reference), ARDEVO_BENCH_COLD=1 (the art
// cache emptied before every tap: each page as on its first sight), ARDEVO_BENCH_PERF_CTL (below).
#include "app/driver.h"
#include "app/guide.h"
#include "benchsupport.h"
#include "firstframe.h"
#include "render/frameclock.h"
#include "render/stage.h"
#include "render/textentry.h"
#include "runtime/memory.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ARDEVO_BENCH_CALLGRIND 1
#endif

using namespace ardevo;

namespace {

using bench::PaintWatch;

// Runs the event loop until the viewport has painted once more (or a second passed:
// an action that changes nothing on screen paints nothing).
bool untilPainted(PaintWatch &watch)
{
    QElapsedTimer guard;
    guard.start();
    while (!watch.painted && guard.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents);
    const bool painted = watch.painted;
    watch.painted = false;
    return painted;
}

// The process's CPU time: on a busy machine it says what the work costs when
// the wall clock also counts the waits for a core.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

using bench::percentile;

QString ms(double v)
{
    return QString::number(v, 'f', 2);
}

// The data and configuration folders of this run: a real usage store on disk, and a
// receiver configured (never reached) as on a technician's device.
void privateFolders(const QTemporaryDir &dir)
{
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString ini = dir.filePath(QStringLiteral("ardevo.ini"));
    QFile f(ini);
    if (f.open(QIODevice::WriteOnly))
        f.write("[receiver]\nhost=127.0.0.1\nport=9\nusername=bench\npassword=bench\ndb=usage\n");
    qputenv("ARDEVO_CONFIG", ini.toLocal8Bit());
}

// Under `perf record --control fifo:CTL -D -1`, ARDEVO_BENCH_PERF_CTL=CTL samples only the measured taps.
// Under `valgrind --tool=callgrind --collect-atstart=no` only the measured taps are counted, and
// each is dumped on its own (named by the page it reached), so instruction counts per change,
// which a busy machine cannot disturb, can be read from the dumps.
void perfCtl(const char *cmd, const QString &page = {})
{
#ifdef ARDEVO_BENCH_CALLGRIND
    if (RUNNING_ON_VALGRIND) {
        CALLGRIND_TOGGLE_COLLECT;
        if (cmd[0] == 'd')
            CALLGRIND_DUMP_STATS_AT(page.toLocal8Bit().constData());
    }
#endif
    static FILE *ctl = [] {
        const QByteArray path = qgetenv("ARDEVO_BENCH_PERF_CTL");
        return path.isEmpty() ? nullptr : std::fopen(path.constData(), "w");
    }();
    if (ctl) {
        std::fputs(cmd, ctl);
        std::fflush(ctl);
    }
}

struct Run {
    Guide *guide;
    PaintWatch *watch;
};

int pages(Run run, int width)
{
    Guide &guide = *run.guide;
    Stage *stage = guide.stage();
    SHMAIN *host = guide.host();
    Driver driver(guide);

    // Every control of every page that leads to another page, tapped where the technician taps.
    struct Change {
        QString from, control, to;
    };
    std::vector<Change> changes;
    const QRegularExpression only(qEnvironmentVariable("ARDEVO_BENCH_ONLY"));
    for (const PageRow &row : guide.state().content.rows()) {
        if (!guide.state().registry.has(row.name) || row.name == QLatin1String("About1"))
            continue;
        for (const ControlRoute &c : row.controls) {
            const QString to = c.target();
            if (guide.state().registry.has(to) && (only.pattern().isEmpty() || only.match(to).hasMatch()))
                changes.push_back({row.name, c.control, to});
        }
    }
    QHash<QString, std::vector<double>> byPage;
    std::vector<double> all, cpu;
    const int asked = qEnvironmentVariableIntValue("ARDEVO_BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 5;
    const bool cold = qEnvironmentVariableIntValue("ARDEVO_BENCH_COLD") != 0;
    for (int round = 0; round < rounds; ++round) {
        for (const Change &c : changes) {
            // As in the running guide, pages that left are deleted before the next tap.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            guide.navigator()->dothis(Route(c.from), Cause::of(Cause::Kind::Named));
            untilPainted(*run.watch);
            if (cold)
                run.guide->state().art.clear();
            QElapsedTimer t;
            const double cpuStart = cpuMs();
            perfCtl("enable\n");
            t.start();
            const bool tapped = driver.step(QStringLiteral("tap ") + c.control).isEmpty();
            const bool painted = tapped && untilPainted(*run.watch);
            perfCtl("disable\n", painted ? c.to : QStringLiteral("(not measured)"));
            if (!tapped)
                continue;
            const double elapsed = double(t.nsecsElapsed()) / 1e6;
            const double cpuUsed = cpuMs() - cpuStart;
            if (!painted || !host->current() || host->current()->name() != c.to)
                continue;
            all.push_back(elapsed);
            cpu.push_back(cpuUsed);
            byPage[c.to].push_back(elapsed);
        }
    }
    if (all.empty()) {
        std::fprintf(stderr, "no page change could be tapped\n");
        return 1;
    }
    QString worst;
    double worstMs = 0;
    for (auto it = byPage.cbegin(); it != byPage.cend(); ++it) {
        const double m = percentile(it.value(), 0.5);
        if (m > worstMs) {
            worstMs = m;
            worst = it.key();
        }
    }
    // ARDEVO_BENCH_DETAIL=1 lists every page's median on stderr, slowest first.
    if (qEnvironmentVariableIntValue("ARDEVO_BENCH_DETAIL")) {
        std::vector<std::pair<double, QString>> medians;
        for (auto it = byPage.cbegin(); it != byPage.cend(); ++it)
            medians.emplace_back(percentile(it.value(), 0.5), it.key());
        std::sort(medians.rbegin(), medians.rend());
        for (const auto &[m, name] : medians)
            std::fprintf(stderr, "%8.2f ms  %s (%zu)\n", m, qPrintable(name), byPage[name].size());
    }
    QTextStream out(stdout);
    out << "pages_" << width << "_median " << ms(percentile(all, 0.5)) << "\n"
        << "pages_" << width << "_p95 " << ms(percentile(all, 0.95)) << "\n"
        << "pages_" << width << "_worst " << ms(worstMs) << " " << worst << "\n"
        << "pages_" << width << "_count " << all.size() << "\n"
        << "pages_" << width << "_cpu_median " << ms(percentile(cpu, 0.5)) << "\n"
        << "pages_" << width << "_cpu_p95 " << ms(percentile(cpu, 0.95)) << "\n";
    Q_UNUSED(stage);
    return 0;
}

int about(Run run, int width)
{
    Guide &guide = *run.guide;
    Driver driver(guide);
    FrameClock *clock = guide.clock();
    std::vector<double> ticks, cpu;
    for (int slide = 0; slide < 10; ++slide) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        driver.step(QStringLiteral("home"));
        untilPainted(*run.watch);
        if (!driver.step(QStringLiteral("tap aboutbtn")).isEmpty()) {
            std::fprintf(stderr, "the About control cannot be tapped\n");
            return 1;
        }
        untilPainted(*run.watch);
        while (clock->handlerCount() > 0) {
            QElapsedTimer t;
            const double cpuStart = cpuMs();
            t.start();
            clock->advance(1);
            untilPainted(*run.watch);
            ticks.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu.push_back(cpuMs() - cpuStart);
        }
        driver.step(QStringLiteral("tap nextbtn"));
        untilPainted(*run.watch);
    }
    QTextStream out(stdout);
    out << "about_" << width << "_median " << ms(percentile(ticks, 0.5)) << "\n"
        << "about_" << width << "_p95 " << ms(percentile(ticks, 0.95)) << "\n"
        << "about_" << width << "_cpu_p95 " << ms(percentile(cpu, 0.95)) << "\n";
    return 0;
}

int walk(Run run, int changes)
{
    Guide &guide = *run.guide;
    Driver driver(guide);
    // A loop a technician could tap by hand: through the entry questions into a counted
    // procedure page, back, forward again, home. Every action is one page change.
    const QStringList loop{QStringLiteral("tap btn1"),   QStringLiteral("tap btn1"),
                           QStringLiteral("tap SHbtn"),  QStringLiteral("tap newboardbtn"),
                           QStringLiteral("tap AFSbtn"), QStringLiteral("back"),
                           QStringLiteral("tap AFSbtn"), QStringLiteral("home")};
    QString script;
    for (int i = 0; i < changes; ++i)
        script += loop[i % loop.size()] + QLatin1Char('\n');
    QElapsedTimer t;
    t.start();
    const Driver::Result r = driver.run(script);
    const double elapsed = double(t.nsecsElapsed()) / 1e6;
    if (!r.ok) {
        std::fprintf(stderr, "walk stopped at line %d (%s): %s\n", r.line, qPrintable(r.action),
                     qPrintable(r.message));
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    QTextStream out(stdout);
    out << "walk_" << changes << "_ms " << ms(elapsed) << "\n"
        << "walk_" << changes << "_peak_mb " << QString::number(double(usage.ru_maxrss) / 1024.0, 'f', 1)
        << "\n";
    return 0;
}

// Resident memory now, in MiB, as /proc tells it.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

int search(Run run, int width)
{
    Guide &guide = *run.guide;
    Driver driver(guide);
    // The guide asked for the index after its first frame; wait for it as a
    // technician would not notice: the worker's own time is what counts.
    QElapsedTimer built;
    const double before = residentMiB();
    built.start();
    bool ready = false;
    guide.state().search.prepare(&guide, [&ready] { ready = true; });
    while (!ready && built.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents);
    const double buildMs = double(built.nsecsElapsed()) / 1e6;
    const double added = residentMiB() - before;
    if (!ready || !driver.step(QStringLiteral("tap searchbtn")).isEmpty()) {
        std::fprintf(stderr, "the search page cannot be opened\n");
        return 1;
    }
    untilPainted(*run.watch);
    TextEntry *field = guide.stage()->findChild<TextEntry *>(QStringLiteral("query"));
    if (!field) {
        std::fprintf(stderr, "the search page has no field\n");
        return 1;
    }
    // What technicians type: codes, words with and without accents, plurals,
    // slips, part numbers in both forms.
    const QStringList queries{"E05",
                              "e06",
                              "presion de gas",
                              "presión de entrada",
                              "fusibles",
                              "fusibels",
                              "4723105",
                              "472-3100",
                              "tuberia de gas",
                              "termistor",
                              "ventilador no gira",
                              "kit colector",
                              "continuidad",
                              "valvula de gas",
                              "service system",
                              "encendedor"};
    std::vector<double> keys;
    const int rounds = qMax(1, qEnvironmentVariableIntValue("ARDEVO_BENCH_ROUNDS")
                                   ? qEnvironmentVariableIntValue("ARDEVO_BENCH_ROUNDS")
                                   : 5);
    for (int r = 0; r < rounds; ++r) {
        for (const QString &q : queries) {
            field->setText(QString());
            untilPainted(*run.watch);
            for (QChar c : q) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QElapsedTimer t;
                t.start();
                QApplication::sendEvent(field, &press);
                untilPainted(*run.watch);
                keys.push_back(double(t.nsecsElapsed()) / 1e6);
                QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &release);
            }
        }
    }
    QTextStream out(stdout);
    out << "search_" << width << "_median " << ms(percentile(keys, 0.5)) << "\n"
        << "search_" << width << "_p95 " << ms(percentile(keys, 0.95)) << "\n"
        << "search_" << width << "_count " << keys.size() << "\n"
        << "search_build_ms " << ms(buildMs) << "\n"
        << "search_memory_mb " << QString::number(added, 'f', 1) << "\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    keepImageMemory(); // as the guide does
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int arg = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    privateFolders(dir);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ardevo"));

    Guide::Options options;
    const bool scripted = mode != QLatin1String("firstframe");
    // As installed: the service reports kept beside the usage records.
    if (!scripted)
        options.reportStore = Guide::defaultReportStore();
    options.manualTicks = scripted;
    options.manualTime = scripted;
    Guide guide(options);
    Stage *stage = guide.stage();
    const int width = arg > 0 && scripted && mode != QLatin1String("walk") ? arg : int(Stage::width);
    stage->resize(width, int(width * Stage::height / Stage::width + 0.5));
    PaintWatch watch;
    stage->viewport()->installEventFilter(&watch);
    stage->show();
    untilPainted(watch);

    if (mode == QLatin1String("firstframe"))
        return bench::printSinceLaunch("firstframe_ardevo");
    // The measured changes count into a store already open, through the art cache.
    guide.afterFirstFrame();
    if (qEnvironmentVariableIntValue("ARDEVO_BENCH_NOCACHE"))
        guide.state().art.setEnabled(false);
    const Run run{&guide, &watch};
    if (mode == QLatin1String("pages"))
        return pages(run, width);
    if (mode == QLatin1String("about"))
        return about(run, width);
    if (mode == QLatin1String("walk"))
        return walk(run, arg > 0 ? arg : 10000);
    if (mode == QLatin1String("search"))
        return search(run, width);
    std::fprintf(stderr,
                 "usage: ardevo-bench pages WIDTH | about WIDTH | firstframe | walk N | search WIDTH\n");
    return 2;
}
