#pragma once
#include "app/technicianchoices.h"
#include "render/scheme.h"

#include <QObject>
#include <memory>
#include <optional>

namespace ardevo {

struct Catalogues;
struct ContentModel;
class FrameClock;
class JobRecorder;
class DeferredUsage;
class JobStore;
class GuideState;
class Lifecycle;
class ManualTime;
class Navigator;
class SHMAIN;
class StepIndex;
class Stage;
class TimeSource;
class RandomSource;
class UsageSink;
class UseCounter;

// The whole guide wired together: stage, frame clock, lifecycle, host.
// Scripted runs and tests build it with a manual clock and manual time.
class Guide : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool manualTicks = false;
        bool manualTime = false;
        QString configPath;
        QString dataFolder;         // where usage.sqlite lives; empty: the app-data folder
        UsageSink *usage = nullptr; // overrides the usage counter (tests)
        // The service report's store; empty keeps no report (tests that
        // do not look at it).
        QString reportStore;
        // Where saved reports go; empty: the system's documents folder.
        QString documentsFolder;
        // The catalogues the guide reads; null: the packaged ones (tests
        // give their own).
        const Catalogues *catalogues = nullptr;
        // Where the technician's Ajustes are kept; empty keeps none and
        // starts from the scheme the process has.
        QString choicesFile;
        // The scheme asked for on the command line, over the one chosen.
        std::optional<Scheme::Colours> colours;
        std::optional<Scheme::TextSize> textSize;
    };

    explicit Guide(const Options &options);
    ~Guide() override;

    Stage *stage() const { return m_stage.get(); }
    FrameClock *clock() const { return m_clock; }
    Lifecycle *lifecycle() const { return m_lifecycle; }
    SHMAIN *host() const { return m_host; }
    // Where the technician is: the history of routes, and every move with its cause.
    Navigator *navigator() const { return m_navigator.get(); }
    // Made when first asked for (the go-to button, a test), one for the run.
    StepIndex *stepIndex() const;
    // The art, documents, registry and choices this guide's pages are made from.
    GuideState &state() const { return *m_state; }
    ManualTime *manualTime() const { return m_manualTime; }
    UsageSink *usage() const { return m_usage; }
    // The store of the service reports, when the guide keeps them.
    JobStore *reports() const { return m_reports.get(); }
    // The service report store in the app-data folder.
    static QString defaultReportStore();
    static QString reportStoreIn(const QString &dataFolder);

    // What waits for the turn after the first frame, done now if it still
    // waits: the art cache starts keeping images (the first frame is drawn
    // directly, waiting for none), and the guide's own usage counter opens
    // its store, told what the host counted before. A scripted run calls it
    // once its stage is shown, so its clock is the one the counter starts with.
    void afterFirstFrame();

    // Lets a usage report in flight finish (or time out), so that a scripted
    // run observes the network as settled after each action.
    void settleNetwork();

    // Draws the guide in `scheme` from now on and keeps it as the
    // technician's choice: the chrome, the home screen and the step index are
    // made again, and the technician finds Ajustes again, drawn the new way.
    void choose(const Scheme &scheme);
    const TechnicianChoices &choices() const { return m_choices; }

    // Registers the packaged fonts, once per process.
    static void registerFonts();
    // A fresh state with the packaged documents read and their pages registered.
    static std::unique_ptr<GuideState> packagedState();
    // The same from the documents read already (ContentLibrary::read), with
    // these catalogues.
    static std::unique_ptr<GuideState> packagedState(ContentModel documents, const Catalogues &catalogues);

private:
    void logWhatShows();

    std::unique_ptr<GuideState> m_state; // outlives everything made from it
    std::unique_ptr<Stage> m_stage;
    FrameClock *m_clock = nullptr;
    Lifecycle *m_lifecycle = nullptr;
    std::unique_ptr<Navigator> m_navigator;
    SHMAIN *m_host = nullptr;
    mutable std::unique_ptr<StepIndex> m_index;
    std::unique_ptr<TimeSource> m_time;
    std::unique_ptr<RandomSource> m_random;
    ManualTime *m_manualTime = nullptr;
    std::unique_ptr<UseCounter> m_counter;
    std::unique_ptr<DeferredUsage> m_deferred;
    bool m_cacheHeld = false; // the art cache waits for the first frame
    UsageSink *m_usage = nullptr;
    std::unique_ptr<JobStore> m_reports;
    std::unique_ptr<JobRecorder> m_recorder;
    TechnicianChoices m_choices;
};

} // namespace ardevo
