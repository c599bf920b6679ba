#include "usagesummary.h"

#include "reportstore.h"
#include "usage/sections.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrlQuery>
#include <QVariant>
#include <array>
#include <functional>

namespace ardevo {

namespace {

constexpr int kSectionCount = int(kSections.size());

// Reads the stored time column; in PostgreSQL byte order, whatever the
// database's collation, so that text order is time order and the index
// made with the same collation serves the comparisons.
QString timeColumn(bool postgres)
{
    return postgres ? QStringLiteral("received COLLATE \"C\"") : QStringLiteral("received");
}

QString sumsOf(const QStringList &cols)
{
    QStringList sums;
    for (const QString &c : cols)
        sums << QStringLiteral("SUM(%1)").arg(c);
    return sums.join(QStringLiteral(", "));
}

struct Statement {
    QString sql;
    QVariantList binds;
};

std::optional<QSqlQuery> run(QSqlDatabase &db, const Statement &s, QString *why)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // PostgreSQL prepares no statements other than queries and changes.
    if (s.binds.isEmpty()) {
        if (!q.exec(s.sql)) {
            *why = q.lastError().text();
            return std::nullopt;
        }
        return q;
    }
    if (!q.prepare(s.sql)) {
        *why = q.lastError().text();
        return std::nullopt;
    }
    for (const QVariant &v : s.binds)
        q.addBindValue(v);
    if (!q.exec()) {
        *why = q.lastError().text();
        return std::nullopt;
    }
    return q;
}

QJsonArray usesArray(const std::array<qint64, 14> &uses)
{
    QJsonArray a;
    for (qint64 u : uses)
        a.append(u);
    return a;
}

} // namespace

QString sqlPeriodIndex(const UsagePeriods &periods, const QString &column, int last)
{
    // A balanced tree of comparisons: a handful per row, however many
    // periods there are.
    std::function<QString(int, int)> node = [&](int lo, int hi) -> QString {
        if (lo >= hi)
            return QString::number(lo);
        const int mid = lo + (hi - lo + 1) / 2;
        return QStringLiteral("CASE WHEN %1 < '%2' THEN %3 ELSE %4 END")
            .arg(column, UsagePeriods::stored(periods.boundary(mid)), node(lo, mid - 1), node(mid, hi));
    };
    return node(-1, std::max(last, -1));
}

std::optional<SummaryRange> parseSummaryRange(std::string_view query, QString *why)
{
    static const QRegularExpression dateShape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    SummaryRange range;
    if (query.empty())
        return range;
    for (const QString &pair :
         QString::fromUtf8(query.data(), qsizetype(query.size())).split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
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
        if (!dateShape.match(value).hasMatch() || !date.isValid()) {
            *why = QStringLiteral("%1 is not a date (YYYY-MM-DD)").arg(key);
            return std::nullopt;
        }
        *target = date;
    }
    if (range.from && range.to && *range.from > *range.to) {
        *why = QStringLiteral("from is after to");
        return std::nullopt;
    }
    return range;
}

UsageSummary::UsageSummary(QSqlDatabase &db, bool postgres, UsagePeriods periods, qint64 foldChunk)
    : m_db(db), m_postgres(postgres), m_periods(std::move(periods)),
      m_foldChunk(std::max<qint64>(1, foldChunk))
{}

bool UsageSummary::exec(const QString &sql, QString *why)
{
    return run(m_db, {sql, {}}, why).has_value();
}

bool UsageSummary::prepare(QString *why)
{
    QString counts;
    for (const QString &c : ReportStore::columns())
        counts += QStringLiteral(", %1 BIGINT NOT NULL").arg(c);
    // Per installation and period, so distinct installations can be counted
    // for any run of whole periods; per period, so the usual summary reads
    // one row a period; and every installation ever seen, for the total.
    // "Already there, skipping" is no news.
    if (m_postgres && !exec(QStringLiteral("SET client_min_messages = warning"), why))
        return false;
    return exec(QStringLiteral("CREATE INDEX IF NOT EXISTS reports_received ON reports (%1)")
                    .arg(timeColumn(m_postgres)),
                why) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS usage_by_period (period INTEGER NOT NULL, ucode "
                               "TEXT NOT NULL, "
                               "reports BIGINT NOT NULL%1, PRIMARY KEY (period, ucode))")
                    .arg(counts),
                why) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS usage_periods (period INTEGER PRIMARY KEY, "
                               "reports BIGINT NOT NULL, "
                               "installations BIGINT NOT NULL%1)")
                    .arg(counts),
                why) &&
           exec(QStringLiteral("CREATE TABLE IF NOT EXISTS usage_installations (ucode TEXT PRIMARY KEY)"),
                why);
}

bool UsageSummary::fold(QString *why, bool *more)
{
    *more = false;
    auto state = [&](const QString &name) -> std::optional<QString> {
        auto q = run(m_db, {QStringLiteral("SELECT value FROM receiver_state WHERE name = ?"), {name}}, why);
        if (!q)
            return std::nullopt;
        return q->next() ? q->value(0).toString() : QString();
    };
    auto setState = [&](const QString &name, const QString &value) {
        return run(m_db, {QStringLiteral("DELETE FROM receiver_state WHERE name = ?"), {name}}, why) &&
               run(m_db,
                   {QStringLiteral("INSERT INTO receiver_state (name, value) VALUES (?, ?)"), {name, value}},
                   why);
    };

    // The kept counts are by period, and periods depend on the zone: another
    // zone starts them again.
    const QString zone = QString::fromUtf8(m_periods.zone()->id());
    const auto keptZone = state(QStringLiteral("summary_zone"));
    if (!keptZone)
        return false;
    if (*keptZone != zone) {
        if (!exec(QStringLiteral("DELETE FROM usage_by_period"), why) ||
            !exec(QStringLiteral("DELETE FROM usage_periods"), why) ||
            !exec(QStringLiteral("DELETE FROM usage_installations"), why) ||
            !setState(QStringLiteral("summary_zone"), zone) ||
            !setState(QStringLiteral("summary_through"), QStringLiteral("0")))
            return false;
    }
    const auto through = state(QStringLiteral("summary_through"));
    if (!through)
        return false;
    const qint64 done = through->toLongLong();
    auto top = run(m_db, {QStringLiteral("SELECT MAX(id) FROM reports"), {}}, why);
    if (!top)
        return false;
    const qint64 newestId = top->next() ? top->value(0).toLongLong() : 0;
    top->finish();
    if (newestId <= done)
        return true;
    const qint64 upTo = std::min(newestId, done + m_foldChunk);
    *more = upTo < newestId;
    auto newest = run(
        m_db,
        {QStringLiteral("SELECT MAX(id), MIN(received), MAX(received) FROM reports WHERE id > ? AND id <= ?"),
         {done, upTo}},
        why);
    if (!newest)
        return false;
    if (!newest->next() || newest->value(0).isNull())
        return setState(QStringLiteral("summary_through"), QString::number(upTo));
    const int lo = m_periods.indexOf(QDateTime::fromString(newest->value(1).toString(), Qt::ISODate));
    const int hi = m_periods.indexOf(QDateTime::fromString(newest->value(2).toString(), Qt::ISODate));
    newest->finish();

    const QStringList cols = ReportStore::columns();
    const QString colList = cols.join(QStringLiteral(", "));
    QStringList updates{QStringLiteral("reports = usage_by_period.reports + excluded.reports")};
    for (const QString &c : cols)
        updates << QStringLiteral("%1 = usage_by_period.%1 + excluded.%1").arg(c);
    const QString byPeriod =
        QStringLiteral(
            "INSERT INTO usage_by_period (period, ucode, reports, %1) SELECT %2, ucode, COUNT(*), %3 "
            "FROM reports WHERE id > ? AND id <= ? GROUP BY 1, 2 "
            "ON CONFLICT (period, ucode) DO UPDATE SET %4")
            .arg(colList, sqlPeriodIndex(m_periods, timeColumn(m_postgres), hi), sumsOf(cols),
                 updates.join(QStringLiteral(", ")));
    const QString installations =
        QStringLiteral("INSERT INTO usage_installations (ucode) SELECT DISTINCT ucode FROM reports "
                       "WHERE id > ? AND id <= ? ON CONFLICT (ucode) DO NOTHING");
    // Only the periods the new reports fall in are summed again: in steady
    // running, the current one.
    const QString periods = QStringLiteral("INSERT INTO usage_periods (period, reports, installations, %1) "
                                           "SELECT period, SUM(reports), COUNT(*), %2 FROM usage_by_period "
                                           "WHERE period >= ? AND period <= ? GROUP BY period")
                                .arg(colList, sumsOf(cols));
    return run(m_db, {byPeriod, {done, upTo}}, why) && run(m_db, {installations, {done, upTo}}, why) &&
           run(m_db,
               {QStringLiteral("DELETE FROM usage_periods WHERE period >= ? AND period <= ?"), {lo, hi}},
               why) &&
           run(m_db, {periods, {lo, hi}}, why) &&
           setState(QStringLiteral("summary_through"), QString::number(upTo));
}

std::optional<QJsonObject> UsageSummary::compute(const SummaryRange &range, const QDateTime &now,
                                                 QString *why)
{
    // One transaction that keeps report writes out: the fold sees every
    // committed report (ids in PostgreSQL can commit out of order) and the
    // sums read one state. Writes wait for it; it lasts milliseconds. A long
    // backlog (a first start on a full database) is folded in chunks, each
    // its own transaction, so writes never wait long.
    auto fail = [&]() -> std::optional<QJsonObject> {
        QString ignored;
        exec(QStringLiteral("ROLLBACK"), &ignored);
        return std::nullopt;
    };
    for (bool more = true; more;) {
        if (!exec(m_postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), why))
            return std::nullopt;
        if (m_postgres && !exec(QStringLiteral("LOCK TABLE reports IN SHARE ROW EXCLUSIVE MODE"), why))
            return fail();
        if (!fold(why, &more))
            return fail();
        if (more && !exec(QStringLiteral("COMMIT"), why))
            return fail();
    }

    const QTimeZone &zone = *m_periods.zone();
    const std::optional<QDateTime> fromTime =
        range.from ? std::optional(QDateTime(*range.from, QTime(0, 0), zone)) : std::nullopt;
    const std::optional<QDateTime> toTime =
        range.to ? std::optional(QDateTime(range.to->addDays(1), QTime(0, 0), zone)) : std::nullopt;
    const QString col = timeColumn(m_postgres);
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

    auto edgeTime = [&](const char *order) -> std::optional<QDateTime> {
        auto q = run(m_db,
                     {QStringLiteral("SELECT received FROM reports WHERE %1 ORDER BY %2 %3 LIMIT 1")
                          .arg(where, col, QLatin1String(order)),
                      rangeBinds},
                     why);
        if (!q)
            return std::nullopt;
        return q->next() ? QDateTime::fromString(q->value(0).toString(), Qt::ISODate) : QDateTime();
    };
    const auto earliest = edgeTime("ASC");
    const auto latest = earliest ? edgeTime("DESC") : std::nullopt;
    if (!latest)
        return fail();

    // The periods listed: those the range covers, up to the present (or the
    // latest report, should the clock have been set back).
    int first = 0, last = -2;
    if (fromTime || earliest->isValid()) {
        first = fromTime ? m_periods.indexOf(*fromTime) : m_periods.indexOf(*earliest);
        const int ceiling =
            std::max(m_periods.indexOf(now), latest->isValid() ? m_periods.indexOf(*latest) : -1);
        last = std::min(ceiling, toTime ? m_periods.indexOf(toTime->addSecs(-1))
                                        : (latest->isValid() ? m_periods.indexOf(*latest) : ceiling));
    }
    const int periodCount = std::max(0, last - first + 1);

    struct Row {
        qint64 reports = 0, installations = 0;
        std::array<qint64, 14> uses{};
    };
    std::vector<Row> rows(static_cast<size_t>(periodCount));
    Row total;

    if (periodCount > 0) {
        // Periods that lie wholly inside the range come from the kept
        // counts; the cut ones at its ends from the reports.
        auto whole = [&](int i) {
            return (!fromTime || (i >= 0 && *fromTime <= m_periods.boundary(i))) &&
                   (!toTime || m_periods.boundary(i + 1) <= *toTime);
        };
        int a = first, b = last;
        while (a <= b && !whole(a))
            ++a;
        while (b >= a && !whole(b))
            --b;
        const QStringList cols = ReportStore::columns();
        auto take = [&](QSqlQuery &q) {
            while (q.next()) {
                const int p = q.value(0).toInt();
                if (p < first || p > last)
                    continue;
                Row &r = rows[size_t(p - first)];
                r.reports += q.value(1).toLongLong();
                r.installations += q.value(2).toLongLong();
                total.reports += q.value(1).toLongLong();
                for (int s = 0; s < kSectionCount; ++s) {
                    r.uses[size_t(s)] += q.value(3 + s).toLongLong();
                    total.uses[size_t(s)] += q.value(3 + s).toLongLong();
                }
            }
            q.finish();
        };
        if (a <= b) {
            auto q = run(m_db,
                         {QStringLiteral("SELECT period, reports, installations, %1 FROM usage_periods "
                                         "WHERE period >= ? AND period <= ?")
                              .arg(cols.join(QStringLiteral(", "))),
                          {a, b}},
                         why);
            if (!q)
                return fail();
            take(*q);
        }
        QString cut = where;
        QVariantList cutBinds = rangeBinds;
        if (a <= b) {
            QStringList outside;
            if (a >= 0) {
                outside << QStringLiteral("%1 < ?").arg(col);
                cutBinds << UsagePeriods::stored(m_periods.boundary(a));
            }
            outside << QStringLiteral("%1 >= ?").arg(col);
            cutBinds << UsagePeriods::stored(m_periods.boundary(b + 1));
            cut += QStringLiteral(" AND (%1)").arg(outside.join(QStringLiteral(" OR ")));
        }
        const bool cutsPeriods = a > first || b < last;
        if (cutsPeriods) {
            auto q = run(
                m_db,
                {QStringLiteral(
                     "SELECT %1 AS p, COUNT(*), COUNT(DISTINCT ucode), %2 FROM reports WHERE %3 GROUP BY 1")
                     .arg(sqlPeriodIndex(m_periods, col, last), sumsOf(cols), cut),
                 cutBinds},
                why);
            if (!q)
                return fail();
            take(*q);
        }

        // Installations over the whole range: every one ever seen when the
        // range holds every period there is, else those of its pieces.
        auto bounds =
            run(m_db, {QStringLiteral("SELECT MIN(period), MAX(period) FROM usage_periods"), {}}, why);
        if (!bounds)
            return fail();
        const bool everything =
            !cutsPeriods && bounds->next() && a <= bounds->value(0).toInt() && b >= bounds->value(1).toInt();
        bounds->finish();
        Statement installations;
        if (everything) {
            installations.sql = QStringLiteral("SELECT COUNT(*) FROM usage_installations");
        } else {
            QStringList parts;
            if (a <= b) {
                parts << QStringLiteral(
                    "SELECT ucode FROM usage_by_period WHERE period >= ? AND period <= ?");
                installations.binds << a << b;
            }
            if (cutsPeriods) {
                parts << QStringLiteral("SELECT ucode FROM reports WHERE %1").arg(cut);
                installations.binds += cutBinds;
            }
            installations.sql = QStringLiteral("SELECT COUNT(DISTINCT ucode) FROM (%1) AS pieces")
                                    .arg(parts.join(QStringLiteral(" UNION ALL ")));
        }
        auto n = run(m_db, installations, why);
        if (!n)
            return fail();
        total.installations = n->next() ? n->value(0).toLongLong() : 0;
    }

    QStringList usesSum;
    for (const QString &c : ReportStore::columns())
        usesSum << c;
    auto newest = run(
        m_db,
        {QStringLiteral("SELECT received, ucode, %1 FROM reports WHERE %2 ORDER BY %3 DESC, id DESC LIMIT %4")
             .arg(usesSum.join(QStringLiteral(" + ")), where, col)
             .arg(kLatestReports),
         rangeBinds},
        why);
    if (!newest)
        return fail();
    QJsonArray latestReports;
    while (newest->next())
        latestReports.append(QJsonObject{{QStringLiteral("received"), newest->value(0).toString()},
                                         {QStringLiteral("installation"), newest->value(1).toString()},
                                         {QStringLiteral("uses"), newest->value(2).toLongLong()}});
    newest->finish();
    if (!exec(QStringLiteral("COMMIT"), why))
        return fail();

    QJsonArray sections;
    for (const SectionInfo &s : kSections)
        sections.append(QString::fromLatin1(s.name.data(), qsizetype(s.name.size())));
    QJsonArray periods;
    for (int i = 0; i < periodCount; ++i) {
        const int index = first + i;
        const Row &r = rows[size_t(i)];
        periods.append(QJsonObject{
            {QStringLiteral("index"), index},
            {QStringLiteral("start"),
             index < 0 ? QJsonValue() : QJsonValue(m_periods.boundary(index).toString(Qt::ISODate))},
            {QStringLiteral("end"), m_periods.boundary(index + 1).toString(Qt::ISODate)},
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
        {QStringLiteral("periods"), periods},
        {QStringLiteral("totals"), QJsonObject{{QStringLiteral("reports"), total.reports},
                                               {QStringLiteral("installations"), total.installations},
                                               {QStringLiteral("uses"), usesArray(total.uses)}}},
        {QStringLiteral("latestReport"),
         latest->isValid() ? QJsonValue(UsagePeriods::stored(*latest)) : QJsonValue()},
        {QStringLiteral("latestReports"), latestReports},
    };
}

} // namespace ardevo
