#pragma once
// Known reports for the dashboard tests, stored with chosen arrival times.
// With the periods read in Europe/Madrid they fall, in order, in periods
// -1, -1, 0, 0, 1, 1, 1, 15, 16 and 16: the boundaries are met to the second,
// and the one of 31 March 2026 lies after the change to summer time.
#include "reportstore.h"
#include "core/sectioncatalogue.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <future>

namespace ardevo::test {

struct KnownReport {
    const char *received; // UTC
    const char *ucode;
    QList<QPair<const char *, int>> uses;
};

inline const QList<KnownReport> &knownReports()
{
    static const QList<KnownReport> reports = {
        {"2025-07-30T10:00:00Z", "aaaaaAA", {{"AFS1", 1}}},
        {"2025-08-03T21:59:59Z", "bbbbbAA", {{"SFS9", 2}}},
        {"2025-08-03T22:00:00Z", "aaaaaAA", {{"AFS1", 3}, {"volta", 1}}},
        {"2025-08-10T12:00:00Z", "bbbbbAA", {{"HLS6", 1}, {"man1m", 2}}},
        {"2025-08-19T09:00:00Z", "aaaaaAA", {{"AFS1", 2}}},
        {"2025-08-20T21:59:59Z", "cccccAA", {{"THERM", 4}}},
        {"2025-08-20T22:00:00Z", "cccccAA", {{"conti", 1}}},
        {"2026-03-31T20:59:59Z", "aaaaaAA", {{"resis", 5}}},
        {"2026-03-31T21:00:00Z", "bbbbbAA", {{"man2m", 1}, {"AGS2", 1}}},
        {"2026-04-02T08:00:00Z", "bbbbbAA", {{"AGS3", 2}}},
    };
    return reports;
}

inline UsageReport usageReport(const KnownReport &k, const QString &reportId,
                               const SectionCatalogue &sections = SectionCatalogue::packaged())
{
    UsageReport r;
    r.ucode = QString::fromLatin1(k.ucode);
    r.reportId = reportId;
    r.scores.assign(size_t(sections.size()), 0);
    for (const auto &[name, n] : k.uses)
        r.scores[size_t(sections.indexOfCode(QString::fromLatin1(name)))] = n;
    return r;
}

// Through the store's own path, as the receiver files a report.
inline bool storeReport(ReportStore &store, const UsageReport &report, const QDateTime &received)
{
    auto done = std::make_shared<std::promise<ReportStore::Result>>();
    auto result = done->get_future();
    store.submit(report, received, [done](ReportStore::Result r) { done->set_value(r); });
    return result.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
           result.get() == ReportStore::Result::Stored;
}

inline bool storeKnownReports(ReportStore &store)
{
    int n = 0;
    for (const KnownReport &k : knownReports())
        if (!storeReport(store, usageReport(k, QStringLiteral("known-%1").arg(++n)),
                         QDateTime::fromString(QLatin1String(k.received), Qt::ISODate)))
            return false;
    return true;
}

} // namespace ardevo::test
