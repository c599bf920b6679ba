#pragma once
#include "core/sectioncatalogue.h"
#include "core/usageperiods.h"

#include <QString>
#include <chrono>
#include <deque>

class QSqlDatabase;

namespace ardevo {

// Folds stored reports into the kept counts the dashboard reads: per hour
// of the dashboard's zone (per quarter hour in a zone whose offset is not
// whole hours) the reports and the uses of each section, and the
// installations seen per period, per piece of a day within a period, and
// ever. Each step is one transaction over a bounded run of report ids, so
// a first build over millions of reports goes on in the background while
// the dashboard answers with what is built. Nothing here locks the reports
// against writes beyond the instant it takes to learn which ids are final.
class UsageFold {
public:
    enum class Step {
        Idle,   // everything final is counted
        More,   // call again
        Busy,   // another receiver is folding, or the writers held on: later
        Failed, // see why
    };

    // statementLimit: how long a writer's statement may run (PostgreSQL's
    // statement_timeout), which bounds how late an id can commit.
    UsageFold(bool postgres, UsagePeriods periods, SectionCatalogue sections, qint64 chunk = 50000,
              std::chrono::milliseconds statementLimit = std::chrono::milliseconds(30000));

    Step step(QSqlDatabase &db, QString *why);

    // What the kept counts are built for: the zone and the slot length. A
    // different one starts them again.
    QString keptKey() const;
    qint64 slotSeconds() const { return m_slot; }
    qint64 chunk() const { return m_chunk; }
    const UsagePeriods &periods() const { return m_periods; }
    // The SQL giving the slot of the stored time in column.
    QString slotOf(const QString &column) const;

    static qint64 slotSecondsFor(const QTimeZone &zone);

private:
    bool refreshHorizon(QSqlDatabase &db, QString *why, bool *busy);
    bool fillCalendar(QSqlDatabase &db, qint64 from, qint64 to, QString *why);

    bool m_postgres;
    UsagePeriods m_periods;
    SectionCatalogue m_sections;
    qint64 m_chunk;
    qint64 m_slot;
    qint64 m_horizon = -1; // every id up to it is committed or never will be
    qint64 m_through = 0;  // as last read
    std::chrono::milliseconds m_statementLimit;
    // The newest id seen and when (the database's clock, ms), oldest first.
    std::deque<std::pair<qint64, qint64>> m_seen;
    qint64 m_noLockUntil = 0; // after the lock was not granted, by that clock
    qint64 m_sinceAnalyze = 0; // reports folded since the planner last looked
};

} // namespace ardevo
