#pragma once
// What the usage dashboard shows: the reports per period, summed in SQL.
#include "core/sectioncatalogue.h"
#include "core/usageperiods.h"
#include "usagefold.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <string_view>
#include <vector>

class QSqlDatabase;
class QSqlError;

namespace ardevo {

// The dates a summary is narrowed to, each one a whole day in the periods'
// zone; both ends included.
struct SummaryRange {
    std::optional<QDate> from;
    std::optional<QDate> to;
};

// Reads "from=YYYY-MM-DD&to=YYYY-MM-DD" (each optional). Nothing, with a
// reason, for anything else.
std::optional<SummaryRange> parseSummaryRange(std::string_view query, QString *why);

// The dashboard's figures, read from the kept counts (see UsageFold) in one
// read-only transaction: whole periods from the per-period rows, periods
// cut by the range's dates from the hour slots and the pieces of days
// inside them. Nothing is written and no table is locked; what the fold
// has not reached yet is said in the answer ("counting"), not waited for.
class UsageSummary {
public:
    UsageSummary(bool postgres, const UsageFold &fold, SectionCatalogue sections);

    // now bounds the periods listed when the range runs into the future.
    std::optional<QJsonObject> compute(QSqlDatabase &db, const SummaryRange &range, const QDateTime &now,
                                       QString *why, QSqlError *error = nullptr) const;

    static constexpr int kLatestReports = 10;

private:
    bool m_postgres;
    const UsageFold &m_fold;
    SectionCatalogue m_sections;
};

} // namespace ardevo
