/*
 * Turns the dashboard's query string into a date range and answers it with one JSON object. The
 * counts come from tables of kept sums, while the edge times and the newest reports are read
 * straight from the stored reports. All reading happens inside one transaction, and any failed
 * statement rolls it back and yields nothing. The date range is first mapped to a run of period
 * indexes, which is then split into periods the range covers fully and periods it cuts, since the
 * two kinds are summed from different tables. The JSON is put together after the commit, from
 * values already in memory.
 */
#include "usagesummary.h"

#include "dblane.h"
#include "receiverschema.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrlQuery>
#include <QVariant>
#include <QJsonDocument>
#include <limits>

namespace ardevo {

namespace {

// Reads the stored time column; in PostgreSQL byte order, whatever the
// database's collation, so that text order is time order and the index
// made with the same collation serves the comparisons.
QString timeColumn(bool postgres)
{
    return postgres ? QStringLiteral("received COLLATE \"C\"") : QStringLiteral("received");
}

// Keeps the order of the vector, because the page can match a count to its section by position
// alone: entry n here belongs to entry n of the "sections" array.
QJsonArray usesArray(const std::vector<qint64> &uses)
{
    QJsonArray a;
    for (qint64 u : uses)
        a.append(u);
    return a;
}

} // namespace

// An empty query is valid and means no limit at either end. Values are taken as they stand, with
// no percent-decoding, and on failure the first fault found is the one put in why.
std::optional<SummaryRange> parseSummaryRange(std::string_view query, QString *why)
{
    static const QRegularExpression dateShape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    SummaryRange range;
    if (query.empty())
        return range;
    for (const QString &pair :
         QString::fromUtf8(query.data(), qsizetype(query.size())).split(QLatin1Char('&'))) {
        // Without "=" eq is -1, and left(-1) gives the whole text, so a bare "from" is recognised
        // as a key and then refused for its empty date. A trailing "&" yields an empty key and is
        // refused as unknown.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Points at the end of the range this key fills, so that the duplicate check and the
        // assignment below are written once for both.
        std::optional<QDate> *target = key == QLatin1String("from") ? &range.from
                                       : key == QLatin1String("to") ? &range.to
                                                                    : nullptr;
        if (!target) {
            *why = QStringLiteral("unknown parameter");
            return std::nullopt;
        }
        if (target->has_value()) {
            *why = QStringLiteral("%1 given twice").arg(key);
            return std::nullopt;
        }
        const QDate date = QDate::fromString(value, Qt::ISODate);
        // Both tests are needed: the pattern holds the value to digits and dashes, and isValid
        // refuses days that do not exist, such as 2024-02-30.
        if (!dateShape.match(value).hasMatch() || !date.isValid()) {
            *why = QStringLiteral("%1 is not a date (YYYY-MM-DD)").arg(key);
            return std::nullopt;
        }
        *target = date;
    }
    // Equal dates pass and mean that one day, since both ends are included.
    if (range.from && range.to && *range.from > *range.to) {
        *why = QStringLiteral("from is after to");
        return std::nullopt;
    }
    return range;
}

// The fold is held by reference, so it must outlive this object; its periods, key and chunk are
// read afresh in each compute.
UsageSummary::UsageSummary(bool postgres, const UsageFold &fold, SectionCatalogue sections)
    : m_postgres(postgres), m_fold(fold), m_sections(std::move(sections))
{}

// Works in stages: how far the fold has come, which periods the range touches, their sums, the
// installations over the whole range, the newest reports. Returning nothing means a statement
// failed; a range without reports still gives a full answer with zeros.
std::optional<QJsonObject> UsageSummary::compute(QSqlDatabase &db, const SummaryRange &range,
                                                 const QDateTime &now, QString *why, QSqlError *error) const
{
    auto run = [&](const QString &sql, const QVariantList &binds = {}) {
        return runSql(db, sql, binds, why, error);
    };
    // The rollback is given neither why nor error, so it cannot overwrite the reason left by the
    // statement that failed.
    auto fail = [&]() -> std::optional<QJsonObject> {
        runSql(db, QStringLiteral("ROLLBACK"));
        return std::nullopt;
    };
    // One snapshot for every figure; it reads, so it holds nobody up.
    if (!run(m_postgres ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                        : QStringLiteral("BEGIN")))
        return std::nullopt;

    QString keptFor;
    qint64 through = 0;
    {
        auto state = run(QStringLiteral(
            "SELECT name, value FROM receiver_state WHERE name IN ('kept_for', 'kept_through')"));
        if (!state)
            return fail();
        while (state->next()) {
            if (state->value(0).toString() == QLatin1String("kept_for"))
                keptFor = state->value(1).toString();
            else
                through = state->value(1).toLongLong();
        }
    }
    // Counts kept for another zone or slot length would land in the wrong periods. They are then
    // ignored, and through drops to 0 so that every id counts as not yet reached.
    const bool built = keptFor == m_fold.keptKey();
    if (!built)
        through = 0;
    qint64 newestId = 0;
    {
        auto top = run(QStringLiteral("SELECT MAX(id) FROM reports"));
        if (!top)
            return fail();
        // MAX over an empty table gives one row holding NULL, which reads as 0.
        newestId = top->next() ? top->value(0).toLongLong() : 0;
    }
    // A distance between ids, not a count of rows, so gaps in the ids make it larger than the true
    // backlog. It is held at 0 in case the newest id lies below the mark.
    const qint64 uncounted = std::max<qint64>(0, newestId - through);

    const UsagePeriods &periods = m_fold.periods();
    const QTimeZone zone = periods.zone() ? *periods.zone() : QTimeZone::systemTimeZone();
    const std::optional<QDateTime> fromTime =
        range.from ? std::optional(QDateTime(*range.from, QTime(0, 0), zone)) : std::nullopt;
    // The end is the midnight after the last day and is itself excluded: to=2024-03-10 gives
    // 2024-03-11 00:00, so the whole of the 10th is in.
    const std::optional<QDateTime> toTime =
        range.to ? std::optional(QDateTime(range.to->addDays(1), QTime(0, 0), zone)) : std::nullopt;
    const QString col = timeColumn(m_postgres);
    // The constant condition keeps the WHERE clause valid when no date is given. Binds are
    // appended in the same order as their placeholders.
    QStringList inRange{QStringLiteral("1 = 1")};
    QVariantList rangeBinds;
    if (fromTime) {
        inRange << QStringLiteral("%1 >= ?").arg(col);
        rangeBinds << UsagePeriods::stored(*fromTime);
    }
    if (toTime) {
        inRange << QStringLiteral("%1 < ?").arg(col);
        rangeBinds << UsagePeriods::stored(*toTime);
    }
    const QString where = inRange.join(QStringLiteral(" AND "));

    // Has three outcomes: no value when the query failed, an invalid time when no report lies in
    // the range, and otherwise the time of the first report in the given order.
    auto edgeTime = [&](const char *order) -> std::optional<QDateTime> {
        auto q = run(QStringLiteral("SELECT received FROM reports WHERE %1 ORDER BY %2 %3 LIMIT 1")
                         .arg(where, col, QLatin1String(order)),
                     rangeBinds);
        if (!q)
            return std::nullopt;
        return q->next() ? QDateTime::fromString(q->value(0).toString(), Qt::ISODate) : QDateTime();
    };
    const auto earliest = edgeTime("ASC");
    // A failure of the first query is carried into latest, so the one check below covers both.
    const auto latest = earliest ? edgeTime("DESC") : std::nullopt;
    if (!latest)
        return fail();

    // The periods listed: those the range covers, up to the present (or the
    // latest report, should the clock have been set back).
    int first = 0, last = -2;
    if (fromTime || earliest->isValid()) {
        // Without a from date the list starts at the earliest report. The defaults above stay when
        // there is neither, and -2 - 0 + 1 is below zero, which gives no periods.
        first = fromTime ? periods.indexOf(*fromTime) : periods.indexOf(*earliest);
        const int ceiling = std::max(periods.indexOf(now), latest->isValid() ? periods.indexOf(*latest) : -1);
        // One second is taken off because the end is excluded: if it falls exactly on a boundary,
        // the index of the end itself would be the following period. With no to date the list
        // stops at the latest report, or at the present if there is none.
        last = std::min(ceiling, toTime ? periods.indexOf(toTime->addSecs(-1))
                                        : (latest->isValid() ? periods.indexOf(*latest) : ceiling));
    }
    const int periodCount = std::max(0, last - first + 1);
    const qsizetype sectionCount = m_sections.size();

    struct Row {
        qint64 reports = 0, installations = 0;
        std::vector<qint64> uses;
    };
    // Indexed by period minus first, as first need not be 0. Periods without a kept row keep their
    // zeros and are still listed.
    std::vector<Row> rows(static_cast<size_t>(periodCount));
    for (Row &r : rows)
        r.uses.assign(size_t(sectionCount), 0);
    Row total;
    total.uses.assign(size_t(sectionCount), 0);

    if (periodCount > 0 && built) {
        const QStringList cols = ReceiverSchema::columns(m_sections);
        QStringList sums;
        for (const QString &c : cols)
            sums << QStringLiteral("SUM(s.%1)").arg(c);
        // Whole periods from their own rows; those cut by the range's dates
        // from the hour slots inside it (range dates fall on local
        // midnights, which are slot boundaries, so the slots hold the
        // range's uses exactly) and their installations from the pieces of
        // days inside it.
        auto whole = [&](int i) {
            // A negative index has no start to compare with, so with a from date it counts as cut.
            return (!fromTime || (i >= 0 && *fromTime <= periods.boundary(i))) &&
                   (!toTime || periods.boundary(i + 1) <= *toTime);
        };
        // The range is unbroken, so cut periods can lie just at its ends and it is enough to move
        // inwards from both. With first 3, last 6 and dates inside both of those, a is 4 and b is
        // 5. If 3 is the sole period and is cut, a becomes 4 and b stays 3, so a > b means there
        // are no whole periods.
        int a = first, b = last;
        while (a <= b && !whole(a))
            ++a;
        while (b >= a && !whole(b))
            --b;
        // Reads columns by position: period, reports, installations if selected, then the uses in
        // catalogue order. The period must lie within first to last, which both callers bind, or
        // the row index would be out of bounds. Installations are not added to the total, since
        // one installation may appear in several periods.
        auto take = [&](QSqlQuery &q, bool withInstallations) {
            while (q.next()) {
                Row &r = rows[size_t(q.value(0).toInt() - first)];
                r.reports += q.value(1).toLongLong();
                total.reports += q.value(1).toLongLong();
                if (withInstallations)
                    r.installations = q.value(2).toLongLong();
                const int from = withInstallations ? 3 : 2;
                for (qsizetype s = 0; s < sectionCount; ++s) {
                    const qint64 u = q.value(int(from + s)).toLongLong();
                    r.uses[size_t(s)] += u;
                    total.uses[size_t(s)] += u;
                }
            }
            q.finish();
        };
        if (a <= b) {
            auto q = run(QStringLiteral("SELECT period, reports, installations, %1 FROM usage_periods WHERE period "
                                        ">= ? AND period <= ?")
                             .arg(cols.join(QStringLiteral(", "))),
                         {a, b});
            if (!q)
                return fail();
            take(*q, true);
        }
        if (first < a || last > b) {
            const qint64 fromSlot = fromTime ? fromTime->toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            const qint64 toSlot = toTime ? toTime->toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
            // The last condition leaves out the whole periods already taken from their own rows,
            // so nothing is added twice. With a = 4 and b = 3 it holds for every period, which is
            // what is wanted when none is whole.
            auto q = run(QStringLiteral("SELECT c.period, SUM(s.reports), %1 FROM usage_slots s JOIN usage_calendar c "
                                        "ON c.slot = s.slot WHERE s.slot >= ? AND s.slot < ? AND c.period >= ? AND "
                                        "c.period <= ? AND (c.period < ? OR c.period > ?) GROUP BY c.period")
                             .arg(sums.join(QStringLiteral(", "))),
                         {fromSlot, toSlot, first, last, a, b});
            if (!q)
                return fail();
            take(*q, false);
        }
        // Days are Julian day numbers with both ends included, unlike the slots, whose end is
        // excluded. The int limits stand for an open end and lie far outside real day numbers.
        const qint64 fromDay = range.from ? range.from->toJulianDay() : std::numeric_limits<int>::min();
        const qint64 toDay = range.to ? range.to->toJulianDay() : std::numeric_limits<int>::max();
        QList<int> cut;
        for (int p = first; p <= last; ++p)
            if (p < a || p > b)
                cut << p;
        for (int p : cut) {
            // DISTINCT in a subquery: PostgreSQL hashes it, where COUNT(DISTINCT) sorts.
            auto q = run(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT ucode FROM usage_pieces WHERE "
                                        "period = ? AND day >= ? AND day <= ?) AS piece"),
                         {p, fromDay, toDay});
            if (!q)
                return fail();
            rows[size_t(p - first)].installations = q->next() ? q->value(0).toLongLong() : 0;
        }

        // Over the whole range every installation once: all there are when
        // no date narrows it, else those of its pieces.
        QString sql;
        QVariantList binds;
        if (!fromTime && !toTime) {
            sql = QStringLiteral("SELECT COUNT(*) FROM usage_installations");
        } else {
            QStringList parts;
            if (a <= b) {
                // UNION, not UNION ALL, drops repeats between the parts: 40 installations in a cut
                // period and 100 in the whole ones, 30 of them in both, count as 110. There is at
                // least one part, because each listed period is either whole or cut.
                parts << QStringLiteral("SELECT ucode FROM usage_period_installations WHERE period >= ? AND "
                                        "period <= ?");
                binds << a << b;
            }
            for (int p : cut) {
                parts << QStringLiteral("SELECT ucode FROM usage_pieces WHERE period = ? AND day >= ? AND day <= ?");
                binds << p << fromDay << toDay;
            }
            sql = QStringLiteral("SELECT COUNT(*) FROM (%1) AS pieces").arg(parts.join(QStringLiteral(" UNION ")));
        }
        auto n = run(sql, binds);
        if (!n)
            return fail();
        total.installations = n->next() ? n->value(0).toLongLong() : 0;
    }

    const QStringList cols = ReceiverSchema::columns(m_sections);
    // Read from the reports themselves, so new arrivals show before the fold has counted them.
    // Reports with the same time are ordered by id, newest first, which keeps the list stable.
    auto newest = run(QStringLiteral("SELECT received, ucode, %1 FROM reports WHERE %2 ORDER BY %3 DESC, id DESC "
                                     "LIMIT %4")
                          .arg(cols.join(QStringLiteral(" + ")), where, col)
                          .arg(kLatestReports),
                      rangeBinds);
    if (!newest)
        return fail();
    QJsonArray latestReports;
    while (newest->next())
        latestReports.append(QJsonObject{{QStringLiteral("received"), newest->value(0).toString()},
                                         {QStringLiteral("installation"), newest->value(1).toString()},
                                         {QStringLiteral("uses"), newest->value(2).toLongLong()}});
    // This query is still in scope at the commit, so its result is released first.
    newest->finish();
    if (!run(QStringLiteral("COMMIT")))
        return fail();

    QJsonArray sections;
    for (const Section &s : m_sections.sections())
        sections.append(s.code);
    QJsonArray periodList;
    for (int i = 0; i < periodCount; ++i) {
        const int index = first + i;
        const Row &r = rows[size_t(i)];
        periodList.append(QJsonObject{
            {QStringLiteral("index"), index},
            {QStringLiteral("start"),
             index < 0 ? QJsonValue() : QJsonValue(periods.boundary(index).toString(Qt::ISODate))},
            {QStringLiteral("end"), periods.boundary(index + 1).toString(Qt::ISODate)},
            {QStringLiteral("reports"), r.reports},
            {QStringLiteral("installations"), r.installations},
            {QStringLiteral("uses"), usesArray(r.uses)},
        });
    }
    auto dateOrNull = [](const std::optional<QDate> &d) {
        return d ? QJsonValue(d->toString(Qt::ISODate)) : QJsonValue();
    };
    return QJsonObject{
        {QStringLiteral("timeZone"), QString::fromUtf8(zone.id())},
        {QStringLiteral("from"), dateOrNull(range.from)},
        {QStringLiteral("to"), dateOrNull(range.to)},
        {QStringLiteral("sections"), sections},
        {QStringLiteral("catalogue"), QJsonDocument::fromJson(m_sections.toJson()).array()},
        // The kept counts may still be on their way: a few reports behind in
        // steady running (complete is false for a moment), or a build over a
        // full database, which the page says is going on rather than show a
        // gap as fact.
        {QStringLiteral("counting"),
         QJsonObject{{QStringLiteral("complete"), built && uncounted == 0},
                     {QStringLiteral("building"), !built || uncounted > m_fold.chunk()},
                     {QStringLiteral("uncounted"), uncounted}}},
        {QStringLiteral("periods"), periodList},
        {QStringLiteral("totals"), QJsonObject{{QStringLiteral("reports"), total.reports},
                                               {QStringLiteral("installations"), total.installations},
                                               {QStringLiteral("uses"), usesArray(total.uses)}}},
        {QStringLiteral("latestReport"),
         latest->isValid() ? QJsonValue(UsagePeriods::stored(*latest)) : QJsonValue()},
        {QStringLiteral("latestReports"), latestReports},
    };
}

} // namespace ardevo
