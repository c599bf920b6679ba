// Databases left by the receiver before its schema had a version (kept as
// fixtures): each opens, migrates in place and keeps every row; a section
// added to the catalogue becomes a column by migration; the kept counts
// built afterwards agree with plain SQL over the reports.
#include "keptcounts.h"
#include "receiverschema.h"
#include "reportstore.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <future>

using namespace ardevo;
using namespace ardevo::test;

namespace {

// Rebuilds the packaged catalogue as JSON with one more section at the end and parses it again, so
// the added section goes through the same parser as the others. It stays last because the test
// later expects FIXT to close the CSV header.
SectionCatalogue withFixtureSection()
{
    QJsonArray list;
    for (const Section &s : SectionCatalogue::packaged().sections())
        list.append(QJsonObject{{"code", s.code},
                                {"key", s.key},
                                {"kind", SectionCatalogue::kindName(s.kind)},
                                {"title", s.title},
                                {"colour", s.colour}});
    list.append(QJsonObject{
        {"code", "FIXT"}, {"key", "FIXT_"}, {"kind", "lesson"}, {"title", "Lección de prueba"}, {"colour", "#654321"}});
    QString why;
    return *SectionCatalogue::fromJson(QJsonDocument(QJsonObject{{"sections", list}}).toJson(), &why);
}

// Every row of the reports table, as text, in id order; the fixture's own
// columns only.
QStringList rowsOf(QSqlDatabase &db)
{
    // The columns are named one by one from the packaged catalogue, not from the one in use. A
    // column added by migration therefore stays out of the text, and rows read before and after
    // can be compared as they are.
    QStringList cols = {QStringLiteral("id"), QStringLiteral("received"), QStringLiteral("ucode"),
                        QStringLiteral("report_id")};
    cols << ReceiverSchema::columns(SectionCatalogue::packaged());
    QStringList rows;
    QSqlQuery q(db);
    // A failed query gives a list holding just the error text, so the comparison with the expected
    // rows fails and shows the reason.
    if (!q.exec(QStringLiteral("SELECT %1 FROM reports ORDER BY id").arg(cols.join(QStringLiteral(", ")))))
        return {q.lastError().text()};
    while (q.next()) {
        QStringList row;
        // A NULL turns into empty text here, so this comparison does not tell NULL from an empty
        // string.
        for (int i = 0; i < cols.size(); ++i)
            row << q.value(i).toString();
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

// Returns the first column of the first row as text. A failed query gives the error in parentheses
// instead, which then shows up as the actual value in the caller's QCOMPARE.
QString scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("(%1)").arg(q.lastError().text());
}

} // namespace

class TestReceiverMigration : public QObject {
    Q_OBJECT

private slots:
    void oldDatabaseMigrates_data();
    void oldDatabaseMigrates();

private:
    // Outside the slots section on purpose: Qt Test runs each private slot as a test, and this is
    // a helper with arguments.
    bool loadPostgresFixture(LoopbackPostgres &pg, const ReceiverConfig &c, const QString &dir, QString *why);
};

// Each driver runs twice, once with the packaged catalogue and once with a section the fixture has
// no column for.
void TestReceiverMigration::oldDatabaseMigrates_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("grown");
    QTest::newRow("SQLite") << QStringLiteral("QSQLITE") << false;
    QTest::newRow("SQLite, a section more") << QStringLiteral("QSQLITE") << true;
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL") << false;
    QTest::newRow("PostgreSQL, a section more") << QStringLiteral("QPSQL") << true;
}

// Starts the server and loads the SQL fixture into it. On failure the text in why decides what the
// caller does: one that starts with "psql" means the fixture did not load and fails the test,
// anything else means no server could be started and skips it.
bool TestReceiverMigration::loadPostgresFixture(LoopbackPostgres &pg, const ReceiverConfig &c, const QString &dir,
                                                QString *why)
{
    if (!pg.start(dir, why))
        return false;
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), c.dbPassword.isEmpty() ? QStringLiteral("x") : c.dbPassword);
    psql.setProcessEnvironment(env);
    psql.setProcessChannelMode(QProcess::MergedChannels);
    // The connection details go into a copy, as the caller's configuration is const here; the
    // caller configures its own after this returns true.
    ReceiverConfig p = c;
    pg.configure(p);
    // QProcess keeps its own copy of the environment, so a changed password counts only once the
    // environment is set again, before the start.
    env.insert(QStringLiteral("PGPASSWORD"), p.dbPassword);
    psql.setProcessEnvironment(env);
    // With ON_ERROR_STOP psql ends with a non-zero code at the first failing statement; without it
    // a half-loaded script would still exit with 0.
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-h"), p.dbHost, QStringLiteral("-p"), QString::number(p.dbPort), QStringLiteral("-U"),
                p.dbUser, QStringLiteral("-d"), p.dbName, QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                QStringLiteral(FIXTURES_DIR "/reports-v0.postgres.sql")});
    if (!psql.waitForFinished(60000) || psql.exitCode() != 0) {
        *why = QStringLiteral("psql: ") + QString::fromLocal8Bit(psql.readAll());
        return false;
    }
    return true;
}

void TestReceiverMigration::oldDatabaseMigrates()
{
    QFETCH(QString, driver);
    QFETCH(bool, grown);
    // Both folders are declared before the server object, so they are destroyed after it and its
    // data folder outlives it.
    QTemporaryDir dir, pgDir;
    ReceiverConfig config;
    config.dbPath = dir.filePath(QStringLiteral("reports.sqlite"));
    LoopbackPostgres pg;
    if (driver == QLatin1String("QPSQL")) {
        QString whyNot;
        if (!loadPostgresFixture(pg, config, pgDir.path(), &whyNot)) {
            if (whyNot.startsWith(QLatin1String("psql")))
                QFAIL(qPrintable(whyNot));
            QSKIP(qPrintable(whyNot));
        }
        pg.configure(config);
    } else {
        // The migration rewrites the database in place, so it works on a copy and the fixture
        // stays as it was for the next row.
        QVERIFY(QFile::copy(QStringLiteral(FIXTURES_DIR "/reports-v0.sqlite"), config.dbPath));
        // QFile::copy carries the permissions over, and a fixture checked out read-only would give
        // a copy that cannot be migrated.
        QVERIFY(QFile::setPermissions(config.dbPath, QFile::ReadOwner | QFile::WriteOwner));
    }
    if (grown)
        config.sections = withFixtureSection();

    // What the old build left, read before the new one touches it.
    QStringList before;
    {
        // The block ends the life of the QSqlDatabase object before removeDatabase is called; Qt
        // warns that a connection is still in use otherwise.
        QSqlDatabase db = DbLane::addConnection(config, QStringLiteral("before"));
        QVERIFY(db.open());
        QString why;
        QCOMPARE(ReceiverSchema::version(db, driver == QLatin1String("QPSQL"), &why), 1);
        before = rowsOf(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("before"));
    QCOMPARE(before.size(), 14);

    // The store is made inside the loop, so the first one is gone before the second opens the same
    // database. Both rounds must pass the same checks.
    for (int round = 0; round < 2; ++round) {
        // Opened twice: the second start finds nothing left to do.
        ReportStore store(config);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QStringList after;
        QString version, opened, oldState, fixt;
        // The lambda fills locals that are read as soon as run returns, so it must have finished
        // by then. A QVERIFY that fails inside leaves the lambda only; the empty lists then fail
        // the comparisons below.
        store.lane(ReportStore::Lane::Summary).run([&](QSqlDatabase *db) {
            QVERIFY(db);
            after = rowsOf(*db);
            version = scalar(*db, QStringLiteral("SELECT version FROM receiver_schema"));
            opened = scalar(*db, QStringLiteral("SELECT COUNT(*) FROM receiver_state WHERE name = 'opened'"));
            oldState = scalar(*db, QStringLiteral("SELECT COUNT(*) FROM receiver_state WHERE name LIKE 'summary%'"));
            // The column exists only with the added section. A sum over nothing but NULLs would
            // come back as empty text, so "0" shows that the migrated rows were given numbers.
            if (grown)
                fixt = scalar(*db, QStringLiteral("SELECT SUM(fixt) FROM reports"));
        });
        QCOMPARE(after, before);
        QCOMPARE(version, QString::number(ReceiverSchema::kVersion));
        QCOMPARE(opened, QStringLiteral("1"));
        QCOMPARE(oldState, QStringLiteral("0"));
        if (grown)
            QCOMPARE(fixt, QStringLiteral("0"));

        // The counts, built anew in the background, are the reports' own.
        KeptCounts kept(store, UsagePeriods(QTimeZone("Europe/Madrid")), 5, false);
        QVERIFY2(kept.foldAll(&error), qPrintable(error));
        // The summary arrives through a callback, and get() blocks until it has come. The promise
        // is captured by reference and must outlive that call; a second call of the callback would
        // throw.
        std::promise<std::optional<QJsonObject>> done;
        auto answer = done.get_future();
        kept.summary({}, QDateTime(QDate(2026, 4, 20), QTime(12, 0), Qt::UTC),
                     [&](std::optional<QJsonObject> s, bool) { done.set_value(std::move(s)); });
        const auto summary = answer.get();
        QVERIFY(summary);
        const QJsonObject totals = (*summary)[QLatin1String("totals")].toObject();
        QStringList expected, got;
        store.lane(ReportStore::Lane::Summary).run([&](QSqlDatabase *db) {
            // Both lists have the same order: reports, distinct installations, then one sum for
            // each section column. The uses array must therefore follow the order of the columns,
            // and a missing or extra entry fails by length.
            expected << scalar(*db, QStringLiteral("SELECT COUNT(*) FROM reports"))
                     << scalar(*db, QStringLiteral("SELECT COUNT(DISTINCT ucode) FROM reports"));
            for (const QString &c : ReceiverSchema::columns(config.sections))
                expected << scalar(*db, QStringLiteral("SELECT SUM(%1) FROM reports").arg(c));
        });
        got << QString::number(totals[QLatin1String("reports")].toInteger())
            << QString::number(totals[QLatin1String("installations")].toInteger());
        for (const QJsonValue &u : totals[QLatin1String("uses")].toArray())
            got << QString::number(u.toInteger());
        QCOMPARE(got, expected);

        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        QVERIFY(store.exportCsv(csv, &error));
        // One line end for the header and one for each of the 14 rows.
        QCOMPARE(csv.data().count("\r\n"), qsizetype(15));
        QCOMPARE(csv.data().startsWith("id,received,Ucode,reportId,SFS9"), true);
        // The text before the first carriage return is the header line, so this finds the added
        // section only as the last column.
        QCOMPARE(csv.data().split('\r').first().endsWith(",FIXT"), grown);
        // The reportId that reads like a formula stays text.
        QVERIFY(csv.data().contains(",\"'-2-3\","));
    }
}

QTEST_GUILESS_MAIN(TestReceiverMigration)
#include "tst_receivermigration.moc"
