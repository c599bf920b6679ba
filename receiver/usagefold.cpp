/*
 * Folds the rows of reports, chunk by chunk in the order of their ids, into kept tables of sums
 * and installations per slot, day and period. step() does one chunk per call: when the known ids
 * are used up it has refreshHorizon() find how far ids are final, then it fills the calendar and
 * adds the chunk in one transaction. The id reached is stored in that same transaction, so a chunk
 * that is rolled back can be folded again without counting twice. The stored state also names the
 * zone and slot length the tables were built for; when these differ, the tables are emptied and
 * the fold begins again from id 0.
 */
#include "usagefold.h"

#include "dblane.h"
#include "receiverschema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace ardevo {

namespace {

// Names of rows in receiver_state: the first holds the keptKey() the tables were built with, the
// second the last report id folded into them.
const QString kKeptFor = QStringLiteral("kept_for");
const QString kKeptThrough = QStringLiteral("kept_through");

} // namespace

// The slot length in seconds. An offset of 5:30 is 19800 s, which leaves 1800 over whole hours, so
// that zone gets slots of 900.
qint64 UsageFold::slotSecondsFor(const QTimeZone &zone)
{
    // Periods and days begin on whole local hours; in a zone whose offset is
    // not whole hours, those lie on quarter hours of UTC.
    const QDateTime from(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
    // The offset in force at the start is no transition inside the range, so it is tested on its
    // own.
    if (zone.offsetFromUtc(from) % 3600 != 0)
        return 900;
    for (const QTimeZone::OffsetData &t : zone.transitions(from, to))
        if (t.offsetFromUtc % 3600 != 0)
            return 900;
    return 3600;
}

// A chunk below 1 is raised to 1, or step() would return More without moving on. The slot length
// is read from m_periods, since the parameter has been moved from by then; m_periods must
// therefore be declared before m_slot.
UsageFold::UsageFold(bool postgres, UsagePeriods periods, SectionCatalogue sections, qint64 chunk,
                     std::chrono::milliseconds statementLimit)
    : m_postgres(postgres), m_periods(std::move(periods)), m_sections(std::move(sections)),
      m_chunk(std::max<qint64>(1, chunk)),
      m_slot(m_periods.zone() ? slotSecondsFor(*m_periods.zone()) : 3600), m_statementLimit(statementLimit)
{}

// Gives for example "Europe/Berlin 3600", or "local 3600" without a zone. A change in either part
// makes step() rebuild the kept tables.
QString UsageFold::keptKey() const
{
    return QStringLiteral("%1 %2")
        .arg(m_periods.zone() ? QString::fromUtf8(m_periods.zone()->id()) : QStringLiteral("local"))
        .arg(m_slot);
}

// An SQL expression for the start of a timestamp's slot in Unix seconds: with slots of 3600,
// second 1000000 falls in slot 277 and gives 997200. The column goes into the SQL as text, so it
// must be a column name from the code, not input. The calendar and the sums both use this
// expression, which is what makes their slots join.
QString UsageFold::slotOf(const QString &column) const
{
    return m_postgres ? QStringLiteral("(floor(extract(epoch from %1::timestamptz) / %2)::bigint * %2)")
                            .arg(column)
                            .arg(m_slot)
                      : QStringLiteral("((CAST(strftime('%s', %1) AS INTEGER) / %2) * %2)").arg(column).arg(m_slot);
}

// True means m_horizon can be used, even if it has not moved. False with *busy set means that the
// lock was not granted and there is nothing to fold yet; false without it is an error told in why.
bool UsageFold::refreshHorizon(QSqlDatabase &db, QString *why, bool *busy)
{
    if (!m_postgres) {
        // One connection does all the work on SQLite: nothing is in flight.
        auto q = runSql(db, QStringLiteral("SELECT MAX(id) FROM reports"), {}, why);
        if (!q)
            return false;
        // MAX over an empty table still gives a row, holding NULL, which reads as 0.
        m_horizon = q->next() ? q->value(0).toLongLong() : 0;
        return true;
    }
    // Ids are drawn before their rows commit, so a lower id can still be on
    // its way. Two ways to know which are final. Once a SHARE lock is
    // granted every writer that had drawn an id has finished; it goes with
    // the commit an instant later, and the writers wait for it at most the
    // short lock_timeout (longer when something else, autovacuum, holds the
    // table, so then it is not asked for a while). And an id seen committed
    // longer ago than a writer's statement may run makes every id below it
    // final, with no lock at all.
    auto seen = runSql(db,
                       QStringLiteral("SELECT MAX(id), floor(extract(epoch from clock_timestamp()) * 1000)::bigint "
                                      "FROM reports"),
                       {}, why);
    if (!seen || !seen->next())
        return false;
    // The time comes from the database along with the id, so the ages below compare readings of
    // one clock and not of the receiver's.
    const qint64 newest = seen->value(0).toLongLong(), nowMs = seen->value(1).toLongLong();
    seen->finish();
    m_seen.emplace_back(newest, nowMs);
    // Leaves at the front the latest sighting that is old enough. With a limit of 10000 ms and now
    // at 17000, the cutoff is 6000: of sightings at 0, 5000 and 12000 the first is dropped and the
    // one at 5000 decides.
    while (m_seen.size() > 1 && m_seen[1].second <= nowMs - m_statementLimit.count() - 1000)
        m_seen.pop_front();
    // While no sighting is old enough, the horizon stays where it was.
    const qint64 byTime =
        m_seen.front().second <= nowMs - m_statementLimit.count() - 1000 ? m_seen.front().first : m_horizon;
    if (nowMs < m_noLockUntil) {
        m_horizon = std::max(m_horizon, byTime);
        return true;
    }
    QSqlError error;
    // SET LOCAL ends with this transaction, so the 50 ms limit does not carry over to later
    // statements on the connection. Only the LOCK statement fills error: a failure of the two
    // before it counts as a real failure below.
    if (!runSql(db, QStringLiteral("BEGIN"), {}, why) ||
        !runSql(db, QStringLiteral("SET LOCAL lock_timeout = 50"), {}, why) ||
        !runSql(db, QStringLiteral("LOCK TABLE reports IN SHARE MODE"), {}, why, &error)) {
        runSql(db, QStringLiteral("ROLLBACK"));
        // PostgreSQL's code for a lock that was not granted in time; anything else is passed on as
        // an error.
        if (error.nativeErrorCode() != QLatin1String("55P03"))
            return false;
        m_noLockUntil = nowMs + 5000;
        m_horizon = std::max(m_horizon, byTime);
        *busy = m_horizon <= m_through;
        return !*busy;
    }
    // Read anew under the lock, because the first maximum was taken while lower ids could still be
    // uncommitted.
    auto q = runSql(db, QStringLiteral("SELECT MAX(id) FROM reports"), {}, why);
    if (!q) {
        runSql(db, QStringLiteral("ROLLBACK"));
        return false;
    }
    m_horizon = std::max(m_horizon, q->next() ? q->value(0).toLongLong() : 0);
    q->finish();
    return runSql(db, QStringLiteral("COMMIT"), {}, why).has_value();
}

// Covers ids above from, up to and including to. It has to run before the statements that join
// usage_calendar, since a report whose slot has no row there would drop out of the join.
bool UsageFold::fillCalendar(QSqlDatabase &db, qint64 from, qint64 to, QString *why)
{
    // The slots the chunk's reports fall in, each with its day and period;
    // numbers made here, so they go into the statement as they are.
    auto query = runSql(db,
                        QStringLiteral("SELECT DISTINCT %1 FROM reports WHERE id > ? AND id <= ?")
                            .arg(slotOf(QStringLiteral("received"))),
                        {from, to}, why);
    if (!query)
        return false;
    QStringList rows;
    const QTimeZone zone = m_periods.zone() ? *m_periods.zone() : QTimeZone::systemTimeZone();
    // Writes the gathered rows in one statement; with none it does nothing, as VALUES needs at
    // least one row. 1200 slots go out as 500, 500 and 200.
    auto flush = [&] {
        if (rows.isEmpty())
            return true;
        const bool ok = runSql(db,
                               QStringLiteral("INSERT INTO usage_calendar (slot, day, period) VALUES %1 "
                                              "ON CONFLICT (slot) DO NOTHING")
                                   .arg(rows.join(QLatin1Char(','))),
                               {}, why)
                            .has_value();
        rows.clear();
        return ok;
    };
    // The slots are read out completely and the query finished first, so that no select is still
    // open on this connection while the inserts run.
    std::vector<qint64> found;
    while (query->next())
        found.push_back(query->value(0).toLongLong());
    query->finish();
    for (qint64 slot : found) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(slot, Qt::UTC);
        // The day is the local one: a slot starting at 23:00 UTC belongs to the next day in a zone
        // two hours ahead.
        rows << QStringLiteral("(%1,%2,%3)")
                    .arg(slot)
                    .arg(t.toTimeZone(zone).date().toJulianDay())
                    .arg(m_periods.indexOf(t));
        if (rows.size() >= 500 && !flush())
            return false;
    }
    return flush();
}

// More asks for another call, Idle means folded up to the known horizon, Busy means a lock is held
// elsewhere and a later call may succeed, and Failed leaves the reason in why.
UsageFold::Step UsageFold::step(QSqlDatabase &db, QString *why)
{
    bool busy = false;
    // The horizon is looked up only once the known one is used up, so a long build does not ask
    // for the table lock at each chunk.
    if (m_horizon <= m_through && !refreshHorizon(db, why, &busy))
        return busy ? Step::Busy : Step::Failed;

    auto fail = [&] {
        runSql(db, QStringLiteral("ROLLBACK"));
        return Step::Failed;
    };
    // IMMEDIATE takes SQLite's write lock at the start, rather than at the first write, when the
    // transaction has already read.
    if (!runSql(db, m_postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), {}, why))
        return Step::Failed;
    // The advisory lock belongs to the transaction, so COMMIT and ROLLBACK release it and no path
    // needs an unlock.
    if (m_postgres) {
        // One folder at a time across the fleet; the others find it done.
        auto lock = runSql(db, QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(ReceiverSchema::kFoldLock),
                           {}, why);
        if (!lock)
            return fail();
        if (!lock->next() || !lock->value(0).toBool()) {
            lock->finish();
            runSql(db, QStringLiteral("ROLLBACK"));
            return Step::Busy;
        }
    }
    // Tells a failed query (nullopt) from a missing row (empty text). An empty kept_for cannot
    // equal keptKey(), so a new database takes the rebuild path.
    auto state = [&](const QString &name) -> std::optional<QString> {
        auto q = runSql(db, QStringLiteral("SELECT value FROM receiver_state WHERE name = ?"), {name}, why);
        if (!q)
            return std::nullopt;
        return q->next() ? q->value(0).toString() : QString();
    };
    auto setState = [&](const QString &name, const QString &value) {
        return runSql(db,
                      QStringLiteral("INSERT INTO receiver_state (name, value) VALUES (?, ?) "
                                     "ON CONFLICT (name) DO UPDATE SET value = excluded.value"),
                      {name, value}, why)
            .has_value();
    };

    const auto keptFor = state(kKeptFor);
    if (!keptFor)
        return fail();
    if (*keptFor != keptKey()) {
        // Built for another zone, or never: start again.
        for (const char *table : {"usage_calendar", "usage_slots", "usage_pieces", "usage_period_installations",
                                  "usage_periods", "usage_installations"})
            if (!runSql(db, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)), {}, why))
                return fail();
        // Both go into the transaction that empties the tables: with the old kept_through left in
        // place, the earlier reports would be missing from the sums for good.
        if (!setState(kKeptFor, keptKey()) || !setState(kKeptThrough, QStringLiteral("0")))
            return fail();
        m_through = 0;
        return runSql(db, QStringLiteral("COMMIT"), {}, why) ? Step::More : fail();
    }
    const auto through = state(kKeptThrough);
    if (!through)
        return fail();
    // The stored value counts, not the remembered one: another receiver may have folded since the
    // last call.
    m_through = through->toLongLong();
    if (m_through >= m_horizon) {
        runSql(db, QStringLiteral("COMMIT"), {}, why);
        return Step::Idle;
    }
    // Takes ids above m_through up to upTo: from 100 with a horizon of 250 and chunks of 100,
    // first 101 to 200, then 201 to 250.
    const qint64 upTo = std::min(m_horizon, m_through + m_chunk);
    const QVariantList chunk{m_through, upTo};

    auto span = runSql(db, QStringLiteral("SELECT MIN(received), MAX(received) FROM reports WHERE id > ? AND id <= ?"),
                       chunk, why);
    if (!span)
        return fail();
    // Ids can have gaps, so a chunk may hold no reports. kept_through still moves past it, or the
    // fold would stay there.
    const bool any = span->next() && !span->value(0).isNull();
    const QDateTime earliest = any ? QDateTime::fromString(span->value(0).toString(), Qt::ISODate) : QDateTime();
    const QDateTime latest = any ? QDateTime::fromString(span->value(1).toString(), Qt::ISODate) : QDateTime();
    span->finish();

    if (any) {
        const QStringList cols = ReceiverSchema::columns(m_sections);
        // A slot already kept is added to: 5 reports there and 3 in the chunk make 8. This is the
        // statement that would count twice if an id were folded twice.
        QStringList sums, slotSums, updates{QStringLiteral("reports = usage_slots.reports + excluded.reports")};
        for (const QString &c : cols) {
            sums << QStringLiteral("SUM(%1)").arg(c);
            slotSums << QStringLiteral("SUM(s.%1)").arg(c);
            updates << QStringLiteral("%1 = usage_slots.%1 + excluded.%1").arg(c);
        }
        const QString slot = slotOf(QStringLiteral("r.received"));
        const QString join =
            QStringLiteral("FROM reports r JOIN usage_calendar c ON c.slot = %1 WHERE r.id > ? AND r.id <= ?").arg(slot);
        const int lo = m_periods.indexOf(earliest), hi = m_periods.indexOf(latest);
        // The order matters: the calendar comes before the joins, and the slots and period
        // installations before usage_periods, which is computed from them. Installations are
        // counted from their own table because one that reports in several slots must count once
        // per period.
        const bool ok =
            fillCalendar(db, m_through, upTo, why) &&
            runSql(db,
                   QStringLiteral("INSERT INTO usage_slots (slot, reports, %1) SELECT %2, COUNT(*), %3 FROM reports r "
                                  "WHERE r.id > ? AND r.id <= ? GROUP BY 1 ON CONFLICT (slot) DO UPDATE SET %4")
                       .arg(cols.join(QStringLiteral(", ")), slot, sums.join(QStringLiteral(", ")),
                            updates.join(QStringLiteral(", "))),
                   chunk, why) &&
            runSql(db,
                   QStringLiteral("INSERT INTO usage_pieces (period, day, ucode) SELECT DISTINCT c.period, c.day, "
                                  "r.ucode %1 ON CONFLICT DO NOTHING")
                       .arg(join),
                   chunk, why) &&
            runSql(db,
                   QStringLiteral("INSERT INTO usage_period_installations (period, ucode) SELECT DISTINCT c.period, "
                                  "r.ucode %1 ON CONFLICT DO NOTHING")
                       .arg(join),
                   chunk, why) &&
            runSql(db,
                   QStringLiteral("INSERT INTO usage_installations (ucode) SELECT DISTINCT ucode FROM reports "
                                  "WHERE id > ? AND id <= ? ON CONFLICT DO NOTHING"),
                   chunk, why) &&
            // Only the periods the chunk falls in are counted again: in
            // steady running, the current one.
            runSql(db, QStringLiteral("DELETE FROM usage_periods WHERE period >= ? AND period <= ?"), {lo, hi}, why) &&
            runSql(db,
                   QStringLiteral("INSERT INTO usage_periods (period, reports, installations, %1) SELECT c.period, "
                                  "SUM(s.reports), (SELECT COUNT(*) FROM usage_period_installations i WHERE i.period = "
                                  "c.period), %2 FROM usage_slots s JOIN usage_calendar c ON c.slot = s.slot WHERE "
                                  "c.period >= ? AND c.period <= ? GROUP BY c.period")
                       .arg(cols.join(QStringLiteral(", ")), slotSums.join(QStringLiteral(", "))),
                   {lo, hi}, why);
        if (!ok)
            return fail();
    }
    if (!setState(kKeptThrough, QString::number(upTo)) || !runSql(db, QStringLiteral("COMMIT"), {}, why))
        return fail();
    // Done only after the COMMIT, so that m_through does not run ahead of the database, and before
    // m_through is overwritten, as the difference needs its old value.
    m_sinceAnalyze += upTo - m_through;
    m_through = upTo;
    if (upTo < m_horizon)
        return Step::More;
    // After a build the planner knows nothing of the kept tables yet, and
    // picks slow plans for the summaries until autovacuum comes by.
    if (m_postgres && m_sinceAnalyze >= 100000) {
        // The result is not looked at: the chunk is already committed, and a failure here only
        // leaves the planner without fresh statistics.
        runSql(db, QStringLiteral("ANALYZE usage_calendar, usage_slots, usage_pieces, usage_period_installations, "
                                  "usage_periods, usage_installations"));
        m_sinceAnalyze = 0;
    }
    return Step::Idle;
}

} // namespace ardevo
