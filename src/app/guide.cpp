#include "app/guide.h"

#include "app/guidesearch.h"

#include "app/desktopkeys.h"
#include "core/log.h"
#include "core/timesource.h"
#include "core/usagesink.h"
#include "render/accessibility.h"
#include "runtime/afterframe.h"
#include "render/control.h"
#include "render/display.h"
#include "render/fonts.h"
#include "render/frameclock.h"
#include "runtime/lifecycle.h"
#include "runtime/memory.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/page.h"
#include "shell/shmain.h"
#include "shell/stepindex.h"
#include "shell/validation.h"

#include "core/catalogues.h"
#include "core/jobstore.h"
#include "report/jobrecorder.h"
#include "usage/deferredusage.h"
#include "usage/usagesetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QStandardPaths>
#include <QWidget>
#include <functional>
#include <future>

namespace ardevo {

void Guide::registerFonts()
{
    // The font database is the process's; the fonts go in once.
    registerPackagedFonts();
    installAccessibility();
}

std::unique_ptr<GuideState> Guide::packagedState()
{
    auto state = std::make_unique<GuideState>();
    state->load();
    return state;
}

std::unique_ptr<GuideState> Guide::packagedState(ContentModel documents, const Catalogues &catalogues)
{
    auto state = std::make_unique<GuideState>(catalogues);
    state->load(std::move(documents));
    return state;
}

Guide::Guide(const Options &options) : m_choices(options.choicesFile)
{
    // The scheme comes first: everything made from here on is drawn in it.
    // A guide that keeps no choices (a test, the tour's second guide) draws
    // in the process's scheme as it stands.
    Scheme scheme = options.choicesFile.isEmpty() ? Scheme::current() : m_choices.load();
    if (options.colours)
        scheme.colours = *options.colours;
    if (options.textSize)
        scheme.text = *options.textSize;
    Scheme::setCurrent(scheme);
    // The documents are read on a worker while the fonts go in: neither
    // needs the other, and both come before the first page can be made.
    std::future<ContentModel> documents =
        std::async(std::launch::async, [] { return ContentLibrary::read(GuideState::packagedFolder()); });
    registerFonts();
    m_state =
        packagedState(documents.get(), options.catalogues ? *options.catalogues : Catalogues::packaged());
#ifdef ARDEVO_VALIDATE_AT_START
    for (const QString &problem : validateContent(*m_state))
        qCWarning(diag).noquote() << "content:" << problem;
#endif
    if (options.manualTime) {
        auto manual = std::make_unique<ManualTime>();
        m_manualTime = manual.get();
        m_time = std::move(manual);
        m_random = std::make_unique<SeededRandom>(20250910);
    } else {
        m_time = std::make_unique<SystemTime>();
        m_random = std::make_unique<SystemRandom>();
    }

    m_stage = std::make_unique<Stage>();
    m_stage->setWindowTitle(QStringLiteral("Ardevo"));
    m_clock = new FrameClock(options.manualTicks ? FrameClock::Mode::Manual : FrameClock::Mode::Real, this);
    m_lifecycle = new Lifecycle(m_stage.get(), this);
    m_state->lifecycle = m_lifecycle;

    if (options.usage) {
        m_usage = options.usage;
    } else {
        const QString store = options.dataFolder.isEmpty()
                                  ? QString()
                                  : QDir(options.dataFolder).filePath(QStringLiteral("usage.sqlite"));
        // Opening the store (a file check, a first report perhaps) waits for
        // the first frame; counts made before then are kept and told to it.
        m_deferred =
            std::make_unique<DeferredUsage>([this, config = options.configPath, store]() -> UsageSink * {
                m_counter = createUseCounter(loadUsageSettings(config), *m_time, *m_random, store);
                return m_counter.get();
            });
        m_usage = m_deferred.get();
    }
    // Made into images now, the first frame's art would be drawn twice before
    // it shows: once into the images, once from them to the screen.
    m_stage->setArtCache(&m_state->art);
    m_state->art.setEnabled(false);
    m_cacheHeld = true;
    afterNextFrame(m_stage->viewport(), this, [this] { afterFirstFrame(); });

    // What the search finds, read on a worker from what the guide has loaded.
    m_state->search.setSource([state = m_state.get()]() -> GuideSearch::Reader {
        return [content = state->content.model(), catalogues = state->catalogues] {
            return guideSearchEntries(content, catalogues);
        };
    });
    m_navigator = std::make_unique<Navigator>(m_state->registry, m_state->content, m_usage);
    m_host = new SHMAIN(*m_state, *m_navigator, m_stage.get(), m_clock);
    new DesktopKeys(m_stage.get(), m_host, this);
    logWhatShows();
    m_stage->root()->setParentItem(nullptr);
    m_host->setParentItem(m_stage->root());
    // Nothing of the index is on the home screen: it is made when first opened.
    m_host->setStepIndexMaker([this] { stepIndex(); });

    connect(m_lifecycle, &Lifecycle::activated, m_navigator.get(), &Navigator::onActivate);

    // What a page, a video or a sheet dropped goes back to the system once the
    // technician has stayed on a page for a moment, and at once in the background.
    auto *memory = new RestingMemory(std::chrono::seconds(1), this);
    connect(m_navigator.get(), &Navigator::moved, memory, &RestingMemory::changed);
    connect(m_lifecycle, &Lifecycle::background, memory, &RestingMemory::returnNow);
    connect(memory, &RestingMemory::resting, this, [this] { m_state->art.rest(); });

    m_state->chooseScheme = [this](const Scheme &chosen) { choose(chosen); };

    if (!options.reportStore.isEmpty()) {
        m_reports = std::make_unique<JobStore>(options.reportStore);
        m_recorder = std::make_unique<JobRecorder>(*m_state, *m_navigator, *m_reports, *m_time);
        m_state->jobs = m_reports.get();
        m_state->documentsFolder = options.documentsFolder;
    }
}

void Guide::logWhatShows()
{
    // For whoever follows a session from outside the window (a developer, a
    // test driving a real display): each page as it shows, where the
    // keyboard went and what was said, by the names a screen reader uses.
    // Quiet unless ardevo.diag is asked for.
    connect(m_navigator.get(), &Navigator::moved, this, [this](const Move &move) {
        if (move.now)
            qCInfo(diag).noquote() << "page" << move.now->name();
        // A verdict belongs to the reading and to where the reading led;
        // read on a later page it would be about nothing there.
        if (move.cause.kind != Cause::Kind::Reading)
            m_stage->forgetAnnouncement();
    });
    connect(m_stage.get(), &Stage::focusMoved, this, [](QObject *to) {
        if (auto *control = qobject_cast<Control *>(to))
            qCInfo(diag).noquote() << "keyboard on" << control->accessibleName();
        else if (auto *field = qobject_cast<QWidget *>(to))
            qCInfo(diag).noquote() << "keyboard on" << field->accessibleName();
    });
    connect(m_stage.get(), &Stage::announced, this,
            [](const QString &text) { qCInfo(diag).noquote() << "said" << text; });
}

StepIndex *Guide::stepIndex() const
{
    // One index for the whole run, so that it keeps its chosen family.
    if (!m_index) {
        m_index = std::make_unique<StepIndex>(*m_host, m_state->registry, m_state->content.model().index);
        m_host->setStepIndex(m_index.get());
    }
    return m_index.get();
}

void Guide::choose(const Scheme &scheme)
{
    m_choices.save(scheme);
    if (scheme == Scheme::current())
        return;
    Scheme::setCurrent(scheme);
    // Every image kept was drawn the old way.
    m_state->art.clear();
    m_stage->schemeChanged();
    if (m_index) {
        m_host->closeIndex();
        detachItem(m_index.get());
        m_host->setStepIndex(nullptr);
        m_index.reset();
    }
    m_host->remakeChrome();
    m_navigator->remakeHome();
    // Ajustes is reached from the home screen: home, and Ajustes again, drawn anew.
    const QString here = m_navigator->current() ? m_navigator->current()->name() : QString();
    m_navigator->gohome(Cause::of(Cause::Kind::Named));
    if (!here.isEmpty() && here != QLatin1String("splash_screen"))
        m_navigator->dothis(Route(here), Cause::of(Cause::Kind::Named));
}

QString Guide::defaultReportStore()
{
    return reportStoreIn(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString Guide::reportStoreIn(const QString &dataFolder)
{
    // Beside the usage store, in a file of its own.
    return QDir(dataFolder).filePath(QStringLiteral("reports.sqlite"));
}

void Guide::afterFirstFrame()
{
    if (m_cacheHeld) {
        m_state->art.setEnabled(true);
        m_cacheHeld = false;
    }
    if (m_deferred)
        m_deferred->open();
    // The search index is built when the search page first opens (on a worker,
    // in less time than the page takes to slide in): a guide that is opened
    // for one page never reads every page's words, nor holds their index.
}

void Guide::settleNetwork()
{
    if (!m_counter)
        return;
    // Bounded by the upload's own time-out; the loop only runs loopback I/O.
    QElapsedTimer waited;
    waited.start();
    while (m_counter->isUploading() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

Guide::~Guide()
{
    // A run that ended before its store opened still keeps what it counted.
    if (m_deferred && m_deferred->hasPendingCounts())
        m_deferred->open();
    // The index is ours; while open it hangs under the host.
    if (m_index)
        detachItem(m_index.get());
    // The job on screen ends with the app; its record goes before the host.
    m_recorder.reset();
    m_state->jobs = nullptr;
    m_reports.reset();
    // The host lets go of the page it shows; the navigator's pages go with it.
    delete m_host;
    m_host = nullptr;
    m_navigator.reset();
    m_counter.reset();
}

} // namespace ardevo
