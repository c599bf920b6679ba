// The usage dashboard: its figures against known reports on SQLite and on
// PostgreSQL, and its login, dates and answers over real HTTPS on loopback.
#include "core/usagewire.h"
#include "dashboard.h"
#include "dashboardfixture.h"
#include "keptcounts.h"
#include "logcapture.h"
#include "rawclient.h"
#include "testsupport.h"
#include "usagesummary.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <future>
#include <memory>

using namespace ardevo;
using namespace ardevo::test;

namespace {

// A fixed time handed to the summaries in place of the clock, so the expected figures don't depend
// on the day of the run. It lies in period 17, which opens on 15 April at 23:00 in Madrid, yet the
// open-ended ranges below are expected to stop at P16, the period of the newest report.
const QDateTime kNow = QDateTime(QDate(2026, 4, 20), QTime(12, 0), Qt::UTC);

// "P1 3/2 AFS1=2 THERM=4": period, reports/installations, the uses that are
// not zero, in the order of the sections.
QString figures(const QJsonObject &o, const QJsonArray &sections, const QString &name)
{
    QString s = QStringLiteral("%1 %2/%3")
                    .arg(name)
                    .arg(o.value(QLatin1String("reports")).toInteger())
                    .arg(o.value(QLatin1String("installations")).toInteger());
    const QJsonArray uses = o.value(QLatin1String("uses")).toArray();
    // The two arrays run side by side: uses[i] is the count for sections[i]. Zeros are left out,
    // so a section that should be zero but isn't shows up as extra text in the comparison.
    for (qsizetype i = 0; i < uses.size(); ++i)
        if (uses[i].toInteger() != 0)
            s += QStringLiteral(" %1=%2").arg(sections[i].toString()).arg(uses[i].toInteger());
    return s;
}

// Turns a whole summary into one string, so that a single comparison covers the periods, their
// order, the counts and the totals. One day with one report gives "P1 1/1 THERM=4; total 1/1
// THERM=4".
QString render(const QJsonObject &summary)
{
    const QJsonArray sections = summary.value(QLatin1String("sections")).toArray();
    QStringList out;
    for (const QJsonValue &p : summary.value(QLatin1String("periods")).toArray())
        out << figures(p.toObject(), sections,
                       QStringLiteral("P%1").arg(p.toObject().value(QLatin1String("index")).toInt()));
    out << figures(summary.value(QLatin1String("totals")).toObject(), sections, QStringLiteral("total"));
    return out.join(QStringLiteral("; "));
}

// Both ends are included: emptyPeriods(3, 5) gives "P3 0/0; P4 0/0; P5 0/0". There is no separator
// before or after, so the expected strings supply their own "; " where they join it.
QString emptyPeriods(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QStringLiteral("P%1 0/0").arg(i);
    return out.join(QStringLiteral("; "));
}

// A summary as the dashboard asks for it, waited for.
std::optional<QJsonObject> summaryOf(KeptCounts &kept, const QString &query, QString *why)
{
    // The query is written as in the address of a request, without the question mark. An empty one
    // is valid and sets no dates; for a refused one the parser leaves its reason in why.
    const auto range = parseSummaryRange(query.toStdString(), why);
    if (!range)
        return std::nullopt;
    std::promise<std::optional<QJsonObject>> done;
    auto result = done.get_future();
    kept.summary(*range, kNow, [&done](std::optional<QJsonObject> s, bool) { done.set_value(std::move(s)); });
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        *why = QStringLiteral("no answer");
        return std::nullopt;
    }
    auto s = result.get();
    // A failed summary brings no reason of its own, so one is filled in here. An earlier message
    // in why is kept.
    if (!s && why->isEmpty())
        *why = QStringLiteral("the summary failed (see the log)");
    return s;
}

// What the store's own connection has written since it opened (SQLite).
qint64 changesSoFar(ReportStore &store)
{
    // The value stays at -1 when the query gives no row. SQLite's total_changes() is a running
    // count for one connection, so a reading means something only when compared with another from
    // the same connection.
    qint64 n = -1;
    store.lane(ReportStore::Lane::Summary).run([&](QSqlDatabase *db) {
        if (auto q = runSql(*db, QStringLiteral("SELECT total_changes()")); q && q->next())
            n = q->value(0).toLongLong();
    });
    return n;
}

// Gives the complete header line with its line end, so a request can put it after Host and then
// add the empty line that closes the headers.
QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
}

const QByteArray kOperator = "operator";
const QByteArray kOperatorPassword = "Tablero-de-uso-2026"; // its Basic form ends in padding

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first, and
// calls a slot once for each row of its _data partner. The figures tests share the stores filled
// at the start, while the tests over HTTPS start a receiver of their own in a fresh folder, so no
// reports or refused logins carry over between them.
class TestDashboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void figures_data();
    void figures();
    void laterReportsAreFoldedIn_data();
    void laterReportsAreFoldedIn();
    void periodsAfterTheTable();
    void logins_data();
    void logins();
    void refusedLoginsAreLimited();
    void badDates_data();
    void badDates();
    void pageAndItsParts();
    void offWithoutItsSection();
    void configuration_data();
    void configuration();

private:
    std::unique_ptr<LoopbackReceiver> startReceiver(const QString &dir);
    // Nothing when that database cannot run here.
    std::optional<ReceiverConfig> configFor(const QString &driver);

    // Members are destroyed in reverse order, so the order here matters: the stores go before the
    // folder that holds their files, and m_pgStore goes before the PostgreSQL server it is
    // connected to.
    QTemporaryDir m_dir;
    QTemporaryDir m_pgDir; // handed to the server's own account when the tests run as root
    std::unique_ptr<ReportStore> m_sqlite;
    ReceiverConfig m_sqliteConfig;
    std::unique_ptr<LoopbackPostgres> m_pg;
    // Stays null when the server could not start; configFor() goes by this to have the PostgreSQL
    // rows skipped, with m_pgWhyNot as the reason shown.
    std::unique_ptr<ReportStore> m_pgStore;
    ReceiverConfig m_pgConfig;
    QString m_pgWhyNot;
};

void TestDashboard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_sqliteConfig.dbPath = m_dir.filePath(QStringLiteral("figures.sqlite"));
    m_sqlite = std::make_unique<ReportStore>(m_sqliteConfig);
    QString error;
    QVERIFY2(m_sqlite->open(&error), qPrintable(error));
    QVERIFY(storeKnownReports(*m_sqlite));

    m_pg = std::make_unique<LoopbackPostgres>();
    // A server that cannot start here is not a failure: m_pgStore stays null and the PostgreSQL
    // rows are skipped later. Once it does run, a store that won't open or take the reports fails
    // the whole test, because Qt runs no tests after a failed initTestCase().
    if (m_pg->start(m_pgDir.path(), &m_pgWhyNot)) {
        m_pg->configure(m_pgConfig);
        m_pgStore = std::make_unique<ReportStore>(m_pgConfig);
        QVERIFY2(m_pgStore->open(&error), qPrintable(error));
        QVERIFY(storeKnownReports(*m_pgStore));
    }
}

std::optional<ReceiverConfig> TestDashboard::configFor(const QString &driver)
{
    if (driver == QLatin1String("QPSQL") && !m_pgStore)
        return std::nullopt;
    // Any driver name other than QPSQL gets the SQLite configuration.
    return driver == QLatin1String("QPSQL") ? m_pgConfig : m_sqliteConfig;
}

void TestDashboard::figures_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("latest");

    // The totals add up the reports and uses of the periods, but not their installations. Reports
    // are 2+2+3+1+2 = 10 and AFS1 is 1+3+2 = 6, while the same three installations come back in
    // several periods and count as 3. In P1, three reports come from two installations, hence 3/2.
    const QString all =
        QStringLiteral(
            "P-1 2/2 SFS9=2 AFS1=1; P0 2/2 AFS1=3 HLS6=1 volta=1 man1m=2; P1 3/2 AFS1=2 THERM=4 conti=1; ") +
        emptyPeriods(2, 14) +
        QStringLiteral(
            "; P15 1/1 resis=5; P16 2/1 AGS2=1 AGS3=2 man2m=1; "
            "total 10/3 SFS9=2 AGS2=1 AGS3=2 AFS1=6 HLS6=1 THERM=4 volta=1 resis=5 conti=1 man1m=2 man2m=1");
    struct Case {
        const char *name, *zone, *query;
        QString expected;
        const char *latest;
    };
    // The order of the rows matters, since they all use the same store. The UTC row moves the
    // period boundaries and the last row moves them back, so counts kept for one zone and reused
    // for another would show. In UTC period 0 opens two hours later than in Madrid, so the report
    // of 3 August at 22:00 falls in P-1, which then has 3 reports and AFS1 1+3 = 4.
    const Case cases[] = {
        {"everything", "Europe/Madrid", "", all, "2026-04-02T08:00:00Z"},
        // A day cut out of a period: 20 August ends at 22:00 UTC in summer.
        {"one day", "Europe/Madrid", "from=2025-08-20&to=2025-08-20",
         QStringLiteral("P1 1/1 THERM=4; total 1/1 THERM=4"), "2025-08-20T21:59:59Z"},
        // Dates that hold exactly the first period: it comes from the kept counts.
        {"one whole period", "Europe/Madrid", "from=2025-08-04&to=2025-08-18",
         QStringLiteral("P0 2/2 AFS1=3 HLS6=1 volta=1 man1m=2; total 2/2 AFS1=3 HLS6=1 volta=1 man1m=2"),
         "2025-08-10T12:00:00Z"},
        // A period cut at one end and whole ones after it; every installation
        // is counted once over the range.
        {"from a day on", "Europe/Madrid", "from=2025-08-08",
         QStringLiteral("P0 1/1 HLS6=1 man1m=2; P1 3/2 AFS1=2 THERM=4 conti=1; ") + emptyPeriods(2, 14) +
             QStringLiteral("; P15 1/1 resis=5; P16 2/1 AGS2=1 AGS3=2 man2m=1; "
                            "total 7/3 AGS2=1 AGS3=2 AFS1=2 HLS6=1 THERM=4 resis=5 conti=1 man1m=2 man2m=1"),
         "2026-04-02T08:00:00Z"},
        {"before the table", "Europe/Madrid", "to=2025-08-03",
         QStringLiteral("P-1 2/2 SFS9=2 AFS1=1; total 2/2 SFS9=2 AFS1=1"), "2025-08-03T21:59:59Z"},
        {"dates without reports", "Europe/Madrid", "from=2025-10-01&to=2025-10-31",
         emptyPeriods(3, 5) + QStringLiteral("; total 0/0"), ""},
        // Either side of 23:00 on 31 March, in summer time.
        {"after the table", "Europe/Madrid", "from=2026-03-31&to=2026-04-01",
         QStringLiteral("P15 1/1 resis=5; P16 1/1 AGS2=1 man2m=1; total 2/2 AGS2=1 resis=5 man2m=1"),
         "2026-03-31T21:00:00Z"},
        // The same reports in another zone fall in other periods.
        {"in UTC", "UTC", "",
         QStringLiteral(
             "P-1 3/2 SFS9=2 AFS1=4 volta=1; P0 1/1 HLS6=1 man1m=2; P1 3/2 AFS1=2 THERM=4 conti=1; ") +
             emptyPeriods(2, 14) +
             QStringLiteral("; P15 2/2 AGS2=1 resis=5 man2m=1; P16 1/1 AGS3=2; "
                            "total 10/3 SFS9=2 AGS2=1 AGS3=2 AFS1=6 HLS6=1 THERM=4 volta=1 resis=5 conti=1 "
                            "man1m=2 man2m=1"),
         "2026-04-02T08:00:00Z"},
        {"back in Madrid", "Europe/Madrid", "", all, "2026-04-02T08:00:00Z"},
    };
    // The driver is the outer loop, so each database goes through the zones in the order above.
    for (const char *driver : {"QSQLITE", "QPSQL"})
        for (const Case &c : cases)
            QTest::addRow("%s %s", driver, c.name)
                << QString::fromLatin1(driver) << QString::fromLatin1(c.zone) << QString::fromLatin1(c.query)
                << c.expected << QString::fromLatin1(c.latest);
}

void TestDashboard::figures()
{
    QFETCH(QString, driver);
    QFETCH(QString, zone);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QFETCH(QString, latest);
    const auto known = configFor(driver);
    if (!known)
        QSKIP(qPrintable(QStringLiteral("PostgreSQL: ") + m_pgWhyNot));
    ReportStore &store = driver == QLatin1String("QPSQL") ? *m_pgStore : *m_sqlite;
    // Three reports a step: a rebuild of the kept counts takes several.
    KeptCounts kept(store, UsagePeriods(QTimeZone(zone.toUtf8())), 3, false);
    QString why;
    // Folding has to come before the summary, which counts nothing itself: reports not yet folded
    // in would be missing from the figures and "complete" would be false.
    QVERIFY2(kept.foldAll(&why), qPrintable(why));
    const auto result = summaryOf(kept, query, &why);
    QVERIFY2(result, qPrintable(why));
    QCOMPARE(result->value(QLatin1String("counting")).toObject().value(QLatin1String("complete")).toBool(), true);
    QCOMPARE(render(*result), expected);
    QCOMPARE(result->value(QLatin1String("latestReport")).toString(), latest);
    // The newest first, each with its installation and its uses summed.
    const QJsonArray newest = result->value(QLatin1String("latestReports")).toArray();
    // The times are compared as text. That gives their true order because they are all written in
    // UTC with the same fixed width. Equal times are allowed, and a range without reports must
    // have an empty list as well as an empty latestReport.
    if (!latest.isEmpty()) {
        QCOMPARE(newest.first().toObject().value(QLatin1String("received")).toString(), latest);
        for (qsizetype i = 1; i < newest.size(); ++i)
            QVERIFY(newest[i - 1].toObject().value(QLatin1String("received")).toString() >=
                    newest[i].toObject().value(QLatin1String("received")).toString());
    } else {
        QVERIFY(newest.isEmpty());
    }
}

void TestDashboard::laterReportsAreFoldedIn_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
}

void TestDashboard::laterReportsAreFoldedIn()
{
    // A store of its own: the kept counts grow with reports that come in
    // between two summaries, and a summary with nothing new changes nothing.
    QFETCH(QString, driver);
    const auto known = configFor(driver);
    if (!known)
        QSKIP(qPrintable(QStringLiteral("PostgreSQL: ") + m_pgWhyNot));
    // A copy, so that the path of the shared SQLite store stays as it is for the other tests.
    ReceiverConfig config = *known;
    config.dbPath = m_dir.filePath(QStringLiteral("later.sqlite"));
    ReportStore &store = driver == QLatin1String("QPSQL") ? *m_pgStore : *m_sqlite;
    std::unique_ptr<ReportStore> own;
    // On SQLite the test starts from a new, empty file. On PostgreSQL it works in the shared
    // store, which already holds the ten known reports; the checks below therefore compare with
    // the state before, and the end of the test cleans up.
    if (driver == QLatin1String("QSQLITE")) {
        own = std::make_unique<ReportStore>(config);
        QString error;
        QVERIFY2(own->open(&error), qPrintable(error));
    }
    ReportStore &target = own ? *own : store;
    KeptCounts kept(target, UsagePeriods(QTimeZone("Europe/Madrid")), 50000, false);
    QString why;
    QVERIFY2(kept.foldAll(&why), qPrintable(why));
    const auto before = summaryOf(kept, {}, &why);
    QVERIFY2(before, qPrintable(why));
    const qint64 reportsBefore = (*before)[QLatin1String("totals")][QLatin1String("reports")].toInteger();
    const qint64 installationsBefore =
        (*before)[QLatin1String("totals")][QLatin1String("installations")].toInteger();

    // Period 16 runs from 31 March to 15 April, 21:00 UTC at both ends, so this time and the two
    // after it lie well inside. The empty first field of the reports below goes unused, because
    // the arrival time is passed separately. Their ids begin with "later-", which the clean-up
    // relies on.
    const QDateTime inP16 = QDateTime::fromString(QStringLiteral("2026-04-05T10:00:00Z"), Qt::ISODate);
    QVERIFY(storeReport(
        target, usageReport({"", "bbbbbAA", {{"AFS1", 7}}}, QStringLiteral("later-1-") + driver), inP16));
    QVERIFY(storeReport(target,
                        usageReport({"", "dddddAA", {{"AFS1", 1}}}, QStringLiteral("later-2-") + driver),
                        inP16.addSecs(60)));
    QVERIFY(storeReport(target,
                        usageReport({"", "bbbbbAA", {{"AFS1", 1}}}, QStringLiteral("later-3-") + driver),
                        inP16.addSecs(120)));

    // The summary answers from what is counted and says what is not, and
    // writes nothing itself.
    const qint64 changes = own ? changesSoFar(target) : 0;
    const auto pending = summaryOf(kept, {}, &why);
    QVERIFY2(pending, qPrintable(why));
    if (own)
        QCOMPARE(changesSoFar(target), changes);
    QCOMPARE((*pending)[QLatin1String("totals")], (*before)[QLatin1String("totals")]);
    const QJsonObject counting = (*pending)[QLatin1String("counting")].toObject();
    QCOMPARE(counting[QLatin1String("complete")].toBool(), false);
    QCOMPARE(counting[QLatin1String("uncounted")].toInteger(), 3);
    // Unlike the totals, the newest arrival already includes reports not yet counted: 10:00 plus
    // 120 seconds is the third one.
    QCOMPARE((*pending)[QLatin1String("latestReport")].toString(), QStringLiteral("2026-04-05T10:02:00Z"));

    QVERIFY2(kept.foldAll(&why), qPrintable(why));
    const auto after = summaryOf(kept, {}, &why);
    QVERIFY2(after, qPrintable(why));
    QCOMPARE((*after)[QLatin1String("totals")][QLatin1String("reports")].toInteger(), reportsBefore + 3);
    // The three reports come from two installations. Both are new to the empty SQLite store, but
    // bbbbbAA is already among the known reports on PostgreSQL, so only dddddAA adds to the count
    // there.
    QCOMPARE((*after)[QLatin1String("totals")][QLatin1String("installations")].toInteger(),
             installationsBefore + (driver == QLatin1String("QPSQL") ? 1 : 2));
    const QJsonObject last = (*after)[QLatin1String("periods")].toArray().last().toObject();
    const QJsonObject lastBefore = (*before)[QLatin1String("periods")].toArray().last().toObject();
    QCOMPARE(last[QLatin1String("index")].toInt(), 16);
    QCOMPARE(last[QLatin1String("reports")].toInteger(),
             lastBefore[QLatin1String("reports")].toInteger() + 3);
    // Position 4 is that of AFS1 in the packaged catalogue, so this number must follow if the
    // order of the sections changes. A period without a full list of uses counts as 0.
    const auto afs1 = [](const QJsonObject &period) {
        const QJsonArray uses = period[QLatin1String("uses")].toArray();
        return uses.size() == SectionCatalogue::packaged().size() ? uses[4].toInteger() : 0;
    };
    // The three later reports bring 7+1+1 = 9 uses.
    QCOMPARE(afs1(last), afs1(lastBefore) + 9);
    QCOMPARE((*after)[QLatin1String("latestReport")].toString(), QStringLiteral("2026-04-05T10:02:00Z"));

    // Folding again with nothing new must not count a report twice.
    QVERIFY2(kept.foldAll(&why), qPrintable(why));
    const auto again = summaryOf(kept, {}, &why);
    QVERIFY2(again, qPrintable(why));
    QCOMPARE(render(*again), render(*after));

    if (driver == QLatin1String("QPSQL")) {
        // Leave the shared PostgreSQL store as the figures expect it.
        bool ok = false;
        // The later reports are in the kept counts by now as well as in the reports table, so the
        // kept_for row is removed along with them. ok stays false if there is no connection or
        // either statement fails.
        target.lane(ReportStore::Lane::Summary).run([&](QSqlDatabase *db) {
            ok = db && runSql(*db, QStringLiteral("DELETE FROM reports WHERE report_id LIKE 'later-%'")) &&
                 runSql(*db, QStringLiteral("DELETE FROM receiver_state WHERE name = 'kept_for'"));
        });
        QVERIFY(ok);
    }
}

void TestDashboard::periodsAfterTheTable()
{
    // Fifteen days at a time after the table, at the table's last hour even
    // across a change of summer time.
    const UsagePeriods madrid(QTimeZone("Europe/Madrid"));
    // Period 14 opens in winter time and 16 in summer time, both at 23:00 local time, so the
    // latter is 21:00 in UTC. Period 30 opens 14 x 15 = 210 days after that, on 27 October, when
    // winter time is back and 23:00 is 22:00 in UTC.
    QCOMPARE(madrid.boundary(14), QDateTime(QDate(2026, 3, 1), QTime(23, 0), QTimeZone("Europe/Madrid")));
    QCOMPARE(UsagePeriods::stored(madrid.boundary(16)), QStringLiteral("2026-03-31T21:00:00Z"));
    QCOMPARE(UsagePeriods::stored(madrid.boundary(30)), QStringLiteral("2026-10-27T22:00:00Z"));
    // A boundary belongs to the period it opens, and the second before it to the previous one.
    // Going on to 79 covers several changes of the clock.
    for (int i = 14; i < 80; ++i) {
        QCOMPARE(madrid.indexOf(madrid.boundary(i)), i);
        QCOMPARE(madrid.indexOf(madrid.boundary(i).addSecs(-1)), i - 1);
    }
    QCOMPARE(madrid.indexOf(madrid.boundary(0).addSecs(-1)), -1);
}

std::unique_ptr<LoopbackReceiver> TestDashboard::startReceiver(const QString &dir)
{
    auto r = std::make_unique<LoopbackReceiver>(dir);
    r->config.dashboardUser = QString::fromLatin1(kOperator);
    r->config.dashboardPassword = QString::fromLatin1(kOperatorPassword);
    r->config.dashboardTimeZone = QStringLiteral("Europe/Madrid");
    // Three is the number of refused logins that logins() and refusedLoginsAreLimited() send to
    // one receiver. With a smaller burst the last of them would get 429 where 401 is expected.
    r->config.loginBurst = 3;
    if (!r->start())
        return nullptr;
    return r;
}

void TestDashboard::logins_data()
{
    // The last column says whether the refusal is logged with the address it came from. That holds
    // for a readable login with the wrong name or password; a missing or malformed one goes into
    // the periodic count instead, and a right one leaves neither.
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("logged");
    QTest::newRow("none") << QByteArray() << 401 << false;
    QTest::newRow("wrong password") << basic(kOperator, "Tablero-de-uso-2025") << 401 << true;
    QTest::newRow("wrong user") << basic("operador", kOperatorPassword) << 401 << true;
    QTest::newRow("the app's account") << basic("fieldapp", "k7#Qw+9z&L=p") << 401 << true;
    QTest::newRow("not Basic") << QByteArray("Authorization: Bearer " + kOperatorPassword + "\r\n") << 401
                               << false;
    // Name, colon and password make 28 bytes, which Base64 writes as 40 characters ending in "==".
    // One more "=" makes 41, no longer a multiple of four, so the login is malformed even though
    // its content is right.
    QTest::newRow("broken padding") << QByteArray("Authorization: Basic " +
                                                  (kOperator + ':' + kOperatorPassword).toBase64() + "=\r\n")
                                    << 401 << false;
    QTest::newRow("right") << basic(kOperator, kOperatorPassword) << 200 << false;
}

void TestDashboard::logins()
{
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(bool, logged);
    QTemporaryDir dir;
    // A new receiver for each row, because refused logins from the rows before would use up the
    // burst of this one.
    auto receiver = startReceiver(dir.path());
    QVERIFY(receiver);
    LogCapture log;
    RawClient c(receiver->port(), receiver->cert.certPath);
    QVERIFY(c.connect());
    for (const char *path : {"/api/summary", "/dashboard", "/dashboard/reports.csv"}) {
        c.send(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: localhost\r\n" + authorization + "\r\n");
        const RawAnswer a = c.read();
        QCOMPARE(a.status, status);
        // The policy header must be there on refusals too, not just on the pages themselves.
        QCOMPARE(a.headers.value("content-security-policy"),
                 QByteArray(Dashboard::kContentSecurityPolicy.data()));
        // This header is what makes a browser ask for the name and password.
        if (status == 401)
            QVERIFY(a.headers.value("www-authenticate").startsWith("Basic realm=\"Ardevo: uso\""));
    }
    // Writes the periodic line now instead of waiting for its time; it has to come before the log
    // is read. The count of 3 looked for below is one refusal for each path.
    receiver->server().logRefusals();
    const QString lines = log.captured().join(QLatin1Char('\n'));
    QCOMPARE(lines.contains(QLatin1String("refused dashboard login from 127.0.0.1")), logged);
    // A request without a well-formed login is counted in the periodic line.
    QCOMPARE(lines.contains(QLatin1String("401 dashboard login missing: 3")), status == 401 && !logged);
    // These are the opening characters of the passwords sent, right and wrong alike, so even part
    // of one in the log fails the test.
    QVERIFY(!lines.contains(QLatin1String("Tablero-de-uso")));
    QVERIFY(!lines.contains(QLatin1String("k7#Qw")));
}

void TestDashboard::refusedLoginsAreLimited()
{
    // Refused logins count against the address like the app's do; past the
    // burst even the right login waits.
    QTemporaryDir dir;
    auto receiver = startReceiver(dir.path());
    QVERIFY(receiver);
    RawClient c(receiver->port(), receiver->cert.certPath);
    QVERIFY(c.connect());
    // Uses up exactly the burst set in startReceiver(); these are still answered with 401.
    for (int i = 0; i < 3; ++i) {
        c.send("GET /api/summary HTTP/1.1\r\nHost: localhost\r\n" + basic(kOperator, "guess") + "\r\n");
        QCOMPARE(c.read().status, 401);
    }
    c.send("GET /api/summary HTTP/1.1\r\nHost: localhost\r\n" + basic(kOperator, kOperatorPassword) + "\r\n");
    const RawAnswer a = c.read();
    QCOMPARE(a.status, 429);
    // A missing header also fails here, since it reads as 0.
    QVERIFY(a.headers.value("retry-after").toInt() > 0);
}

void TestDashboard::badDates_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("status");
    QTest::newRow("no such month") << QByteArray("from=2025-13-01") << 400;
    // 2026 is not a leap year, while the 29 February 2024 further down exists and is accepted,
    // although it lies long before the first period.
    QTest::newRow("no such day") << QByteArray("to=2026-02-29") << 400;
    QTest::newRow("no dashes") << QByteArray("from=20250801") << 400;
    QTest::newRow("a time") << QByteArray("from=2025-08-01T00:00") << 400;
    // A parameter without a value is refused, not taken as an open end.
    QTest::newRow("empty") << QByteArray("to=") << 400;
    QTest::newRow("twice") << QByteArray("from=2025-08-01&from=2025-08-02") << 400;
    QTest::newRow("from after to") << QByteArray("from=2025-09-02&to=2025-09-01") << 400;
    QTest::newRow("unknown parameter") << QByteArray("from=2025-08-01&limit=5") << 400;
    // Decoded, this would be a valid date, but dates are only accepted as plain digits and dashes.
    QTest::newRow("encoded") << QByteArray("from=2025%2D08%2D01") << 400;
    QTest::newRow("leap day") << QByteArray("from=2024-02-29&to=2026-02-28") << 200;
    // Both dates belong to the range, so the same day twice is one whole day and not an empty
    // range.
    QTest::newRow("one day") << QByteArray("from=2025-09-01&to=2025-09-01") << 200;
}

void TestDashboard::badDates()
{
    QFETCH(QByteArray, query);
    QFETCH(int, status);
    QTemporaryDir dir;
    auto receiver = startReceiver(dir.path());
    QVERIFY(receiver);
    RawClient c(receiver->port(), receiver->cert.certPath);
    QVERIFY(c.connect());
    c.send("GET /api/summary?" + query + " HTTP/1.1\r\nHost: localhost\r\n" +
           basic(kOperator, kOperatorPassword) + "\r\n");
    const RawAnswer a = c.read();
    QCOMPARE(a.status, status);
    // Errors are JSON as well, so the page can read either kind of answer the same way. The store
    // is empty here, and a valid range must still bring its periods.
    QCOMPARE(a.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(a.body).object();
    QCOMPARE(body.contains(QLatin1String("error")), status == 400);
    QCOMPARE(body.contains(QLatin1String("periods")), status == 200);
}

void TestDashboard::pageAndItsParts()
{
    QTemporaryDir dir;
    auto receiver = startReceiver(dir.path());
    QVERIFY(receiver);
    QVERIFY(storeKnownReports(receiver->store()));
    RawClient c(receiver->port(), receiver->cert.certPath);
    QVERIFY(c.connect());
    // One request at a time on a single connection: each answer is read before the next request
    // goes out.
    auto get = [&](const QByteArray &path) {
        c.send("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + basic(kOperator, kOperatorPassword) +
               "\r\n");
        return c.read();
    };
    const RawAnswer page = get("/dashboard");
    QCOMPARE(page.status, 200);
    QCOMPARE(page.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    // Whatever the page loads comes from here, by path.
    QVERIFY(!page.body.contains("//"));
    // Each part must be named in the page, in quotes, and also be served. The least size catches
    // an empty or cut-off file that would still answer 200.
    for (const QByteArray &part : {QByteArray("/dashboard/chart.js"), QByteArray("/dashboard/dashboard.js"),
                                   QByteArray("/dashboard/dashboard.css")}) {
        QVERIFY2(page.body.contains("\"" + part + "\""), part.constData());
        const RawAnswer a = get(part);
        QCOMPARE(a.status, 200);
        QVERIFY(a.body.size() > 1000);
    }
    const RawAnswer csv = get("/dashboard/reports.csv");
    QCOMPARE(csv.status, 200);
    QCOMPARE(csv.headers.value("content-type"), QByteArray("text/csv; charset=utf-8"));
    QVERIFY(csv.headers.value("content-disposition").startsWith("attachment"));
    // One line for each report plus the heading, 10 + 1 = 11, with a line end after the last one
    // too.
    QCOMPARE(csv.body.count("\r\n"), qsizetype(knownReports().size() + 1));
    // The report path is as it was.
    c.send("GET " + QByteArray(kReportPath.data()) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Sent without a login: 405 shows that the path is still there for another method and that the
    // dashboard's login is not asked for on it.
    QCOMPARE(c.read().status, 405);
}

void TestDashboard::offWithoutItsSection()
{
    QTemporaryDir dir;
    // Made directly, because startReceiver() would set the user and password that switch the
    // dashboard on.
    LoopbackReceiver receiver(dir.path());
    QVERIFY(receiver.start());
    for (const char *path : {"/dashboard", "/api/summary", "/dashboard/chart.js"}) {
        RawClient c(receiver.port(), receiver.cert.certPath);
        QVERIFY(c.connect());
        c.send(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: localhost\r\n" +
               basic(kOperator, kOperatorPassword) + "\r\n");
        // Even the right login gets 404 and not 401, so the answer doesn't reveal that there could
        // be a dashboard.
        QCOMPARE(c.read().status, 404);
    }
}

void TestDashboard::configuration_data()
{
    QTest::addColumn<QString>("section");
    // The beginning of the expected message; empty means that the configuration must load.
    QTest::addColumn<QString>("error");
    // A null string, not just an empty one: configuration() then leaves out the whole dashboard
    // section.
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("password") << QStringLiteral(
                                     "username=operator\npassword=other-secret\ntimeZone=Europe/Madrid")
                              << QString();
    QTest::newRow("hash")
        << QStringLiteral("username=operator\npasswordHash=%1").arg(PasswordHash::make("other-secret", 1000))
        << QString();
    QTest::newRow("no password") << QStringLiteral("username=operator")
                                 << QStringLiteral("dashboard/username and");
    QTest::newRow("no user") << QStringLiteral("password=other-secret")
                             << QStringLiteral("dashboard/username and");
    // This name and the password in the next row repeat those that configuration() writes in the
    // account section, and must change along with them.
    QTest::newRow("the app's user") << QStringLiteral("username=fieldapp\npassword=other-secret")
                                    << QStringLiteral("dashboard/username must not be the app's account");
    QTest::newRow("the app's password")
        << QStringLiteral("username=operator\npassword=app-secret")
        << QStringLiteral("dashboard/password must not be the app's password");
    QTest::newRow("not a hash") << QStringLiteral("username=operator\npasswordHash=plain")
                                << QStringLiteral("dashboard/passwordHash");
    QTest::newRow("unknown zone") << QStringLiteral("username=operator\npassword=x\ntimeZone=Europe/Atlantis")
                                  << QStringLiteral("dashboard/timeZone");
}

void TestDashboard::configuration()
{
    QFETCH(QString, section);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receiver.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The parts every configuration needs, so a refusal can only come from the dashboard section.
    // The two certificate files don't exist in this folder, and loading must work without them.
    f.write("[tls]\ncertificate=c.pem\nkey=k.pem\n[account]\nusername=fieldapp\npassword=app-secret\n");
    if (!section.isNull())
        f.write("[dashboard]\n" + section.toUtf8() + "\n");
    // Closing writes out what is still buffered; the loader opens the file by its path and would
    // otherwise find it incomplete.
    f.close();
    QString why;
    const auto config = loadReceiverConfig(path, &why);
    QCOMPARE(bool(config), error.isEmpty());
    if (config)
        QCOMPARE(config->dashboardEnabled(), !section.isNull());
    else
        QVERIFY2(why.startsWith(error), qPrintable(why));
}

// Runs with a QCoreApplication, so no display is needed. The include below brings in the code moc
// generates, needed here because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
