/*
 * Runs the counting of stored reports on one lane of the store and the summaries on another. A
 * ticker thread turns the flag set by written reports, or a run of quiet ticks, into a queued fold
 * step, and a step with more to do queues the next. m_queued keeps the ticker from starting a
 * second chain beside a running one, and m_mutex guards m_stopping, which ticker and steps both
 * read.
 */
#include "keptcounts.h"

#include "receiverlog.h"
#include "reportstore.h"

#include <QSqlError>

namespace ardevo {

namespace {

// New reports are counted within this; a busy stream of them is counted in
// steps no closer together, so the fold never crowds the writers.
constexpr std::chrono::milliseconds kFoldEvery{250};
// Reports other receivers wrote are looked for this often.
constexpr int kTicksPerLook = 4;

} // namespace

// m_summary is built from m_fold, so m_fold must stay declared before it.
KeptCounts::KeptCounts(ReportStore &store, UsagePeriods periods, qint64 foldChunk, bool background)
    : m_store(store), m_fold(store.postgres(), std::move(periods), store.config().sections, foldChunk,
                             store.config().dbStatementTimeout),
      m_summary(store.postgres(), m_fold, store.config().sections)
{
    if (!background)
        return;
    // The callback only raises a flag; the counting itself is left to the ticker and the fold
    // lane.
    m_store.setOnWritten([this] { m_dirty = true; });
    m_ticker = std::thread([this] { tick(); });
}

KeptCounts::~KeptCounts()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Without background folding there is neither a thread to join nor a callback to take back.
    if (m_ticker.joinable()) {
        m_store.setOnWritten({});
        m_wake.notify_all();
        m_ticker.join();
    }
    // A step or a summary still queued must not outlive this object.
    m_store.lane(ReportStore::Lane::Fold).run([](QSqlDatabase *) {});
    m_store.lane(ReportStore::Lane::Summary).run([](QSqlDatabase *) {});
}

void KeptCounts::tick()
{
    int ticks = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // A raised flag skips the tick count; otherwise the fourth quiet tick schedules a look, 4
        // x 250 ms = 1 s. m_dirty starts true, so the first pass schedules at once.
        if (m_dirty.exchange(false) || ++ticks >= kTicksPerLook) {
            ticks = 0;
            lock.unlock();
            schedule();
            lock.lock();
        }
        m_wake.wait_for(lock, kFoldEvery, [this] { return m_stopping; });
    }
}

void KeptCounts::schedule()
{
    // The flag stays set through a whole chain of steps, so a tick during a long catch-up adds
    // nothing.
    if (m_queued.exchange(true))
        return;
    m_store.lane(ReportStore::Lane::Fold).post([this](QSqlDatabase *db) { foldStep(db); });
}

void KeptCounts::foldStep(QSqlDatabase *db)
{
    {
        std::lock_guard lock(m_mutex);
        // Clearing m_queued here lets a later tick start again once the database is back.
        if (m_stopping || !db) {
            m_queued = false;
            return;
        }
    }
    QString why;
    const UsageFold::Step step = m_fold.step(*db, &why);
    // A failure ends the chain below instead of queueing another step, so the next try waits for a
    // tick.
    if (step == UsageFold::Step::Failed) {
        DbLane &lane = m_store.lane(ReportStore::Lane::Fold);
        if (lane.connectionLost())
            lane.reconnect(why);
        else
            qCWarning(receiverLog).noquote() << "counting reports for the dashboard failed:" << why;
    }
    if (step == UsageFold::Step::More) {
        // The next step goes to the back of the lane's queue: on SQLite the
        // writer's reports and other work come between.
        m_store.lane(ReportStore::Lane::Fold).post([this](QSqlDatabase *next) { foldStep(next); });
        return;
    }
    m_queued = false;
}

bool KeptCounts::foldAll(QString *why)
{
    bool ok = true;
    for (bool more = true; more && ok;) {
        m_store.lane(ReportStore::Lane::Fold).run([&](QSqlDatabase *db) {
            if (!db) {
                ok = false;
                if (why)
                    *why = QStringLiteral("the report database is out of reach");
                return;
            }
            QString reason;
            const UsageFold::Step step = m_fold.step(*db, &reason);
            ok = step != UsageFold::Step::Failed;
            // A failed step leaves this true as well; it is ok that ends the loop then.
            more = step != UsageFold::Step::Idle;
            if (!ok && why)
                *why = reason;
        });
    }
    return ok;
}

void KeptCounts::summary(const SummaryRange &range, const QDateTime &now, Done done)
{
    DbLane &lane = m_store.lane(ReportStore::Lane::Summary);
    lane.post([this, &lane, range, now, done = std::move(done)](QSqlDatabase *db) {
        // A lane without a connection gets one more chance here before the caller is told it is
        // unavailable.
        if (!db && lane.retryNow())
            db = lane.database();
        if (!db)
            return done(std::nullopt, true);
        QString why;
        auto result = m_summary.compute(*db, range, now, &why);
        if (!result && lane.connectionLost()) {
            // PostgreSQL restarted under the connection: one fresh one, once.
            db = lane.reconnect(why) ? lane.database() : nullptr;
            if (db)
                result = m_summary.compute(*db, range, now, &why);
        }
        if (!result) {
            // A query that fails on a live connection is reported as not unavailable, so the
            // caller can tell the two apart.
            const bool unavailable = !db || lane.connectionLost();
            if (unavailable && db)
                lane.reconnect(why);
            qCWarning(receiverLog).noquote() << "usage summary failed:" << why;
            return done(std::nullopt, unavailable);
        }
        done(std::move(result), false);
    });
}

} // namespace ardevo
