#pragma once
#include "core/usageperiods.h"
#include "usagefold.h"
#include "usagesummary.h"

#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ardevo {

class ReportStore;

// Keeps the dashboard's counts up with the reports and answers summaries
// from them. Folding runs on the store's fold lane, a bounded step at a
// time: soon after reports are written here, and every second for those
// that other receivers wrote to a shared database. A summary runs on the
// summary lane and only reads, so it waits for no fold and no write.
class KeptCounts {
public:
    // background: fold by itself (off in tests, which call foldAll()).
    KeptCounts(ReportStore &store, UsagePeriods periods, qint64 foldChunk = 50000, bool background = true);
    ~KeptCounts();
    KeptCounts(const KeptCounts &) = delete;
    KeptCounts &operator=(const KeptCounts &) = delete;

    // done is called once, on the summary lane: the figures, or nothing
    // with unavailable set when the database is out of reach.
    using Done = std::function<void(std::optional<QJsonObject> summary, bool unavailable)>;
    void summary(const SummaryRange &range, const QDateTime &now, Done done);

    // Folds until every report stored so far is counted; false when the
    // database fails. For tests and benchmarks, which must not wait on a clock.
    bool foldAll(QString *why = nullptr);

private:
    void schedule();
    void foldStep(QSqlDatabase *db);
    void tick();

    ReportStore &m_store;
    UsageFold m_fold;
    UsageSummary m_summary;

    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_queued{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_ticker;
};

} // namespace ardevo
