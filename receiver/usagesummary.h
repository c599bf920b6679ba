#pragma once
// What the usage dashboard shows: the reports per period, summed in SQL.
#include "core/usageperiods.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <string_view>
#include <vector>

class QSqlDatabase;

namespace ardevo {

// An SQL expression giving the period index of the stored time in column,
// for times up to the end of period last.
QString sqlPeriodIndex(const UsagePeriods &periods, const QString &column, int last);

// The dates a summary is narrowed to, each one a whole day in the periods'
// zone; both ends included.
struct SummaryRange {
    std::optional<QDate> from;
    std::optional<QDate> to;
};

// Reads "from=YYYY-MM-DD&to=YYYY-MM-DD" (each optional). Nothing, with a
// reason, for anything else.
std::optional<SummaryRange> parseSummaryRange(std::string_view query, QString *why);

// Works on a connection of its own. Per period and installation the counts
// are kept in a table that grows with the reports (folded in by id), so a
// summary reads a row per installation and period instead of every report;
// only the parts of periods cut by the range's dates are summed from the
// reports themselves.
class UsageSummary {
public:
    // foldChunk: reports folded in per transaction.
    UsageSummary(QSqlDatabase &db, bool postgres, UsagePeriods periods, qint64 foldChunk = 50000);

    // Makes the index and the table it needs; false with a reason otherwise.
    bool prepare(QString *why);
    // Folds in the reports stored since the last call, then sums the range.
    // now bounds the periods listed when the range runs into the future.
    std::optional<QJsonObject> compute(const SummaryRange &range, const QDateTime &now, QString *why);

    static constexpr int kLatestReports = 10;

private:
    // Folds in up to a chunk of new reports; *more when others wait.
    bool fold(QString *why, bool *more);
    bool exec(const QString &sql, QString *why);

    QSqlDatabase &m_db;
    bool m_postgres;
    UsagePeriods m_periods;
    qint64 m_foldChunk;
};

} // namespace ardevo
