#include "app/tour.h"

#include "app/driver.h"
#include "app/guide.h"
#include "core/log.h"
#include "core/usagesink.h"
#include "runtime/background.h"
#include "render/display.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "shell/steppage.h"
#include "render/dragscroll.h"
#include "shell/validation.h"
#include "parts/drawinglayout.h"
#include "video/mobilevideo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

namespace ardevo {

namespace {

// The way a technician reaches each page: predecessors along the family
// tables, walked breadth first from the entry questions.
QHash<QString, QString> predecessors(const ContentLibrary &content)
{
    QHash<QString, QString> before;
    QSet<QString> seen;
    QStringList queue{QStringLiteral("common_one")};
    seen.insert(QStringLiteral("common_one"));
    auto walk = [&] {
        while (!queue.isEmpty()) {
            const QString at = queue.takeFirst();
            const PageRow *row = content.row(at);
            if (!row)
                continue;
            for (const QString &t : content.model().routesOf(*row)) {
                if (seen.contains(t))
                    continue;
                seen.insert(t);
                before.insert(t, at);
                queue << t;
            }
        }
    };
    walk();
    // Families not reached from the entry questions start from their first row.
    for (const PageRow &row : content.rows()) {
        if (!seen.contains(row.name)) {
            seen.insert(row.name);
            queue << row.name;
            walk();
        }
    }
    return before;
}

// Overlay pages are not shown through the host: their holding page adds
// them when a reading is entered. The tour shows them that way.
struct Reached {
    const char *holder;
    const char *script;
};
const QHash<QString, Reached> &reachedByScript()
{
    static const QHash<QString, Reached> table = {
        {QStringLiteral("IGNIT16_fourb"), {"IGNIT16_four", "type 0.5\ntap enterbtn"}},
        {QStringLiteral("IGNIT16_twentynineb"), {"IGNIT16_twentynine", "type -.5\ntap enterbtn"}},
        {QStringLiteral("IGNIT16_twentyninec"), {"IGNIT16_twentynine", "type -.2\ntap enterbtn"}},
    };
    return table;
}

// The tour's second guide counts nothing.
class NoUsage : public UsageSink {
public:
    void UseUpdate(const QString &) override {}
    void readCurrentData() override {}
};

void settle(Guide &guide)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    guide.state().workers.settle();
    QCoreApplication::processEvents();
}

// A video page is pictured with its first frames on screen; the decoder runs
// beside the event loop, so the tour lets it deliver them, for a bounded time.
void waitForVideo(Page *page)
{
    auto *video = page ? findNamed<MobileVideo>(page, QStringLiteral("thisvid")) : nullptr;
    if (!video)
        return;
    QElapsedTimer waited;
    waited.start();
    while (video->framesShown() < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The job list on a device where nothing can be written: the jobs of the run
// stay in memory and the page says so. A guide of its own, whose report
// store lies under a file instead of a folder. The picture's file, or
// nothing.
QString shotOfJobsKeptInMemory(const QString &dir)
{
    QTemporaryDir scratch;
    QFile blocker(scratch.filePath(QStringLiteral("file")));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    NoUsage usage;
    Guide::Options o;
    o.manualTicks = o.manualTime = true;
    o.usage = &usage;
    o.reportStore = Guide::reportStoreIn(blocker.fileName());
    Guide unwritable(o);
    unwritable.stage()->resize(int(Stage::width), int(Stage::height));
    unwritable.stage()->show();
    QCoreApplication::processEvents();
    unwritable.afterFirstFrame();
    const Driver::Result r =
        Driver(unwritable)
            .run(QStringLiteral(
                "clock 2025-09-10 11:05\ntap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\n"
                "home\ntap reportbtn"));
    if (!r.ok)
        qCWarning(diag) << "tour could not reach the report list kept in memory:" << r.action << r.message;
    settle(unwritable);
    const QString file = QDir(dir).filePath(QStringLiteral("reportList_in_memory.png"));
    const bool saved = unwritable.stage()->grabStage(unwritable.stage()->stageScale()).save(file, "PNG");
    unwritable.navigator()->gohome();
    settle(unwritable);
    return saved ? file : QString();
}

} // namespace

QStringList renderTour(Guide &guide, const QString &dir)
{
    QDir().mkpath(dir);
    QStringList written;
    Driver driver(guide);
    SHMAIN *host = guide.host();
    auto shot = [&](const QString &name) {
        settle(guide);
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        if (guide.stage()->grabStage(guide.stage()->stageScale()).save(file, "PNG"))
            written << file;
        else
            qCWarning(diag) << "tour could not write" << file;
    };

    guide.navigator()->gohome();
    shot(QStringLiteral("home"));

    // The About chain, as the home screen's About control opens it.
    if (driver.step(QStringLiteral("tap aboutbtn")).isEmpty()) {
        driver.step(QStringLiteral("tick 42"));
        shot(QStringLiteral("About1"));
        if (driver.step(QStringLiteral("tap nextbtn")).isEmpty()) {
            shot(QStringLiteral("About2"));
            if (driver.step(QStringLiteral("tap yesbtn")).isEmpty()) {
                shot(QStringLiteral("About2_popup"));
                if (driver.step(QStringLiteral("tap tap1btn")).isEmpty())
                    shot(QStringLiteral("About2_popup2"));
            }
            driver.step(QStringLiteral("tap nextbtn"));
            shot(QStringLiteral("About3"));
        }
    }

    GuideState &state = guide.state();
    const QHash<QString, QString> before = predecessors(state.content);
    // The report pages show jobs: the tour walks one first, further down.
    // The drawings are opened with their lists: the parts catalogue's walk
    // shows them, further down.
    QStringList skip{QStringLiteral("splash_screen"), QStringLiteral("About1"),     QStringLiteral("About2"),
                     QStringLiteral("About3"),        QStringLiteral("reportList"), QStringLiteral("reportView")};
    for (ViewKind kind : {ViewKind::WaterParts, ViewKind::ElecPartsSV, ViewKind::ElecPartsCB,
                          ViewKind::BurnerPartsSV, ViewKind::BurnerPartsCB})
        skip << viewName(kind);
    for (const QString &name : state.registry.names()) {
        if (skip.contains(name))
            continue;
        guide.navigator()->gohome();
        // Each page starts from the guide as it opens, nav bar shown.
        host->setShown(SHMAIN::Chrome::NavBar, true);
        settle(guide);
        const auto scripted = reachedByScript().constFind(name);
        const bool byScript = scripted != reachedByScript().constEnd();
        const QString target = byScript ? QString::fromLatin1(scripted->holder) : name;
        QStringList chain{target};
        for (QString at = before.value(target); !at.isEmpty() && chain.size() < 8; at = before.value(at))
            chain.prepend(at);
        // Troubleshooting shows the go-to button, as the home screen's control
        // does; the reference menus are opened without it.
        host->setShown(SHMAIN::Chrome::GoTo, chain.first() != QLatin1String("specialIndex"));
        for (int i = 0; i < chain.size(); ++i) {
            // The last step is the tap that leads there, so the page before
            // does what its control does (a viewer's opener hides the chrome).
            const PageRow *from = i > 0 && i == chain.size() - 1 ? state.content.row(chain[i - 1]) : nullptr;
            QString control;
            if (from)
                for (const ControlRoute &r : from->controls)
                    if (r.targets.contains(chain[i]))
                        control = r.control;
            if (!control.isEmpty() && driver.step(QStringLiteral("tap ") + control).isEmpty() &&
                host->current() && host->current()->name() == chain[i])
                continue;
            guide.navigator()->dothis(Route(chain[i]), Cause::of(Cause::Kind::Named));
        }
        if (byScript) {
            const Driver::Result r = driver.run(QString::fromLatin1(scripted->script));
            if (!r.ok)
                qCWarning(diag) << "tour could not reach" << name << ":" << r.action << r.message;
        }
        waitForVideo(host->current());
        shot(name);
        // Large words may make a page taller than the screen: its end too.
        if (auto *step = dynamic_cast<StepPage *>(host->current()); step && step->scroller()) {
            step->scroller()->scrollToEnd();
            shot(name + QStringLiteral("_end"));
            step->scroller()->scrollToStart();
        }
    }

    // The parts catalogue as a technician walks it: the index in each state,
    // then every drawing with a key chosen and with a kit shown; and the two
    // full-screen pages the nav bar is left over.
    struct CatalogueShot {
        const char *name;
        const char *script;
    };
    static const CatalogueShot catalogue[] = {
        {"PartsIndex_Solvanta", "open PartsIndex\ntap t1\ntap b333"},
        {"PartsIndex_Corbelle", "open PartsIndex\ntap t2\ntap elec"},
        {"WaterParts_key", "open PartsIndex\ntap t1\ntap b200\ntap water\ntap b4"},
        {"WaterParts_kit", "tap cMKbtn"},
        {"WaterParts_oring", "open PartsIndex\ntap t2\ntap b250\ntap water\ntap b3"},
        {"ElecPartsSV_key", "open PartsIndex\ntap t1\ntap b333\ntap elec\ntap b4"},
        {"ElecPartsSV_kit", "tap EMKbtn"},
        {"ElecPartsCB_key", "open PartsIndex\ntap t2\ntap b175\ntap elec\ntap b7"},
        {"ElecPartsCB_kit", "tap IKbtn"},
        {"BurnerPartsSV_key", "open PartsIndex\ntap t1\ntap b400\ntap burner\ntap b6"},
        {"BurnerPartsSV_kit", "tap FKbtn"},
        {"BurnerPartsSV_zoomed", "pinch 2.5\ndrag -200 -150\ntick 60"},
        {"BurnerPartsCB_key", "open PartsIndex\ntap t2\ntap b250\ntap burner\ntap b12"},
        {"BurnerPartsCB_kit", "tap GOKbtn"},
        {"PartsIndex_after_close", "tap outBox"},
        // Back to the drawing: the nav bar it hid once is shown, over it.
        {"BurnerPartsCB_back", "back"},
        // The chart AFS1_eleven opens leaves the nav bar over it.
        {"heatexchangertable_over_AFS1_eleven", "home\nopen AFS1_eleven\ntap tap1btn"},
    };
    guide.navigator()->gohome();
    settle(guide);
    for (const CatalogueShot &c : catalogue) {
        const Driver::Result r = driver.run(QString::fromLatin1(c.script));
        if (!r.ok)
            qCWarning(diag) << "tour could not reach" << c.name << ":" << r.action << r.message;
        shot(QString::fromLatin1(c.name));
    }

    // The step index as the go-to button opens it over a step: first with no
    // family chosen, then with a family of each size, and over a reading page.
    guide.navigator()->gohome();
    settle(guide);
    if (driver.step(QStringLiteral("tap btn1")).isEmpty()) {
        driver.run(QStringLiteral("tap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\ngoto"));
        shot(QStringLiteral("index"));
        for (const char *family : {"THERM12", "AFS1", "SFS9", "ND5", "BLOW14"}) {
            if (driver.step(QStringLiteral("tap ") + QLatin1String(family)).isEmpty())
                shot(QStringLiteral("index_") + QLatin1String(family));
        }
        driver.run(QStringLiteral("tap xout\nopen THERM11_two\ntype 75\ngoto\ntap THERM11"));
        shot(QStringLiteral("index_over_reading"));
        driver.run(QStringLiteral("tap xout"));
    }

    // The service reports, after a job with readings, a redone step and a pop-up.
    // Pages shown out of their walk above may have left the chrome hidden.
    guide.navigator()->gohome();
    host->setShown(SHMAIN::Chrome::NavBar, true);
    host->setShown(SHMAIN::Chrome::Home, true);
    settle(guide);
    const Driver::Result job = driver.run(QStringLiteral(
        "clock 2025-09-10 09:12\ntap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap one26btn\n"
        "clock 2025-09-10 09:14\ntap nextbtn\nclock 2025-09-10 09:27\ntype 110\ntap enterbtn\nerase 3\ntype "
        "72\n"
        "tap enterbtn\nclock 2025-09-10 09:31\ntap nobtn\nback\ntap yesbtn\nclock 2025-09-10 09:40\ntap "
        "yesbtn\n"
        "clock 2025-09-10 09:52\nhome"));
    if (!job.ok)
        qCWarning(diag) << "tour could not walk a job:" << job.line << job.action << job.message;
    if (driver.step(QStringLiteral("tap reportbtn")).isEmpty()) {
        shot(QStringLiteral("reportList"));
        if (driver.step(QStringLiteral("tap job1")).isEmpty()) {
            driver.run(QStringLiteral(
                "enter serial SV-250-123456\nenter notes Cliente avisado. Se pidió el tablero de control."));
            shot(QStringLiteral("reportView"));
            driver.run(QStringLiteral("tap savebtn\ndrag 0 -500"));
            shot(QStringLiteral("reportView_scrolled"));
        }
    }
    guide.navigator()->gohome();
    settle(guide);

    // The search: empty, each kind of find, and nothing found.
    const std::pair<const char *, const char *> searches[] = {
        {"search", ""},
        {"search_code", "E05"},
        {"search_words", "presion de gas"},
        {"search_part", "4723105"},
        {"search_typo", "fusibels"},
        {"search_nothing", "xqzwv"},
    };
    for (const auto &[name, query] : searches) {
        guide.navigator()->gohome();
        settle(guide);
        QString script = QStringLiteral("tap searchbtn");
        if (*query)
            script += QStringLiteral("\nenter query ") + QString::fromUtf8(query);
        if (const Driver::Result r = driver.run(script); r.ok)
            shot(QString::fromLatin1(name));
        else
            qCWarning(diag) << "tour could not search:" << r.line << r.action << r.message;
    }
    guide.navigator()->gohome();
    settle(guide);

    if (const QString file = shotOfJobsKeptInMemory(dir); !file.isEmpty())
        written << file;
    writeWriterNotes(state, dir);
    return written;
}

int writeWriterNotes(GuideState &state, const QString &dir)
{
    const QStringList problems = validateContent(state);
    const QStringList warnings = writerWarnings(state, state.content.documents());
    QFile file(QDir(dir).filePath(QStringLiteral("writer-notes.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(diag) << "tour could not write" << file.fileName();
        return -1;
    }
    QTextStream out(&file);
    out << "# What the validation refuses (" << problems.size() << ")\n";
    for (const QString &p : problems)
        out << p << "\n";
    out << "\n# Lines that ask for more than one action (" << warnings.size()
        << "): split them where you can\n";
    for (const QString &w : warnings)
        out << w << "\n";
    return int(problems.size() + warnings.size());
}

} // namespace ardevo
