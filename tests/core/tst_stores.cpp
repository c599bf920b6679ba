// The app's two stores on files as earlier builds left them, damaged, of a
// newer schema, or where nothing can be written; and the usage counter on a
// stored user code that is not one.
#include "core/jobstore.h"
#include "core/storefile.h"
#include "core/timesource.h"
#include "core/uploadchannel.h"
#include "core/usagestore.h"
#include "core/usecounter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace ardevo;

namespace {

// Every row of every table of a file, as text, read with a connection of its own.
QStringList dump(const QString &file, const QStringList &tables)
{
    QStringList rows;
    const QString name = QStringLiteral("dump-") + file;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            for (const QString &t : tables) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(t));
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < q.record().count(); ++i)
                        cells << q.record().fieldName(i) + QLatin1Char('=') +
                                     (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
                    rows << t + QLatin1Char(':') + cells.join(QLatin1Char('|'));
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

int userVersion(const QString &file)
{
    int v = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                v = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("version"));
    return v;
}

bool execOn(const QString &file, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &s : statements)
            ok = ok && q.exec(s);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("edit"));
    return ok;
}

const QStringList usageTables{QStringLiteral("records"), QStringLiteral("outbox"), QStringLiteral("refused")};
const QStringList reportTables{QStringLiteral("jobs"), QStringLiteral("steps"), QStringLiteral("readings")};

// Takes every report at once and remembers what it was given.
class RecordingChannel : public UploadChannel {
public:
    QObject *send(const QString &scoreData, const QString &ucode, const QString &, QObject *parent,
                  Done done) override
    {
        sent << ucode + QLatin1Char(' ') + scoreData;
        auto *request = new QObject(parent);
        QMetaObject::invokeMethod(
            request, [done] { done(true, 200, -1); }, Qt::QueuedConnection);
        return request;
    }
    QStringList sent;
};

} // namespace

class TestStores : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // A copy of a committed fixture, writable, in a folder of its own.
    QString copyOf(const QString &fixture)
    {
        const QString folder = m_dir.filePath(QString::number(++m_copies));
        QDir().mkpath(folder);
        const QString to = QDir(folder).filePath(fixture);
        QFile::copy(QStringLiteral(FIXTURES "/") + fixture, to);
        QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return to;
    }
    int m_copies = 0;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Files written before the schemas had a version open, migrate to the
    // version now, and keep every row as it was.
    void filesOfEarlierBuildsKeepEveryRow()
    {
        const QString usage = copyOf(QStringLiteral("usage.sqlite"));
        const QString reports = copyOf(QStringLiteral("reports.sqlite"));
        const QStringList usageBefore = dump(usage, usageTables);
        const QStringList reportsBefore = dump(reports, reportTables);
        QCOMPARE(usageBefore.size(), 7); // five record values, one queued, one refused report
        QCOMPARE(reportsBefore.filter(QRegularExpression("^jobs:")).size(), 4);
        QCOMPARE(userVersion(usage), 0);
        QCOMPARE(userVersion(reports), 0);
        {
            UsageStore u(usage);
            QCOMPARE(u.keeping(), Keeping::OnDisk);
            JobStore r(reports);
            QCOMPARE(r.keeping(), Keeping::OnDisk);
            QCOMPARE(r.jobs().size(), 4);
        }
        QCOMPARE(userVersion(usage), UsageStore::schema().version());
        QCOMPARE(userVersion(reports), JobStore::schema().version());
        QCOMPARE(dump(usage, usageTables), usageBefore);
        QCOMPARE(dump(reports, reportTables), reportsBefore);
        QVERIFY(QDir(QFileInfo(usage).path()).entryList({"*.damaged-*"}).isEmpty());

        // And read as the guide reads them.
        ManualTime time(QDateTime(QDate(2025, 10, 6), QTime(9, 0)));
        SeededRandom random(1);
        UseCounter counter(std::make_unique<UsageStore>(usage), nullptr, time, random);
        QCOMPARE(counter.userCode(), QStringLiteral("oeEHVAA"));
        QCOMPARE(counter.sections()[7], (UseCounter::Section{4, QStringLiteral("HLS7")}));
        QCOMPARE(counter.sections()[13], (UseCounter::Section{1, QStringLiteral("man2m")}));
        QCOMPARE(counter.queuedReports(), 1);
        QCOMPARE(counter.store().refused().size(), 1);
        JobStore r(reports);
        const std::optional<Job> first = r.job(1);
        QVERIFY(first);
        QCOMPARE(first->notes, QStringLiteral("Cambié el interruptor.\nProbado: ñandú ok"));
        QCOMPARE(first->steps.size(), 4);
        QCOMPARE(first->steps[2].kind, JobStep::Kind::Consulted);
        QCOMPARE(first->readings.size(), 2);
        QVERIFY(!first->readings[1].note.low);
        QCOMPARE(first->readings[1].note.verdict, ReadingNote::Verdict::NotANumber);
        QVERIFY(!r.job(3)->ended.isValid());
        QCOMPARE(r.job(2)->readings[0].note.workedOut,
                 QStringLiteral("Resistencia esperada: 10029 a 12257 Ω"));
    }

    // All the steps a file lacks are one transaction: a step that fails
    // leaves the file as it was found, and the store works in memory.
    void aFailingMigrationChangesNothing()
    {
        const QString reports = copyOf(QStringLiteral("reports.sqlite"));
        const QStringList before = dump(reports, reportTables);
        StoreSchema schema = JobStore::schema();
        schema.migrations << QStringList{QStringLiteral("ALTER TABLE jobs ADD COLUMN site TEXT"),
                                         QStringLiteral("ALTER TABLE nosuchtable ADD COLUMN x TEXT")};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reports: .*reports.sqlite cannot be written "
                                                              "\\(no such table: nosuchtable"));
        const StoreFile::Opened opened = StoreFile::open(reports, QStringLiteral("failing"), schema);
        QCOMPARE(opened.keeping, Keeping::ThisRunOnly);
        QSqlDatabase::removeDatabase(QStringLiteral("failing"));
        QCOMPARE(userVersion(reports), 0);
        QCOMPARE(dump(reports, reportTables), before);
    }

    // A file of a newer schema is never written; its jobs are listed for the run.
    void aNewerFileIsReadNotWritten()
    {
        const QString reports = copyOf(QStringLiteral("reports.sqlite"));
        QVERIFY(execOn(reports, {QStringLiteral("PRAGMA user_version = 99")}));
        const QStringList before = dump(reports, reportTables);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("its schema is version 99.*4 jobs, 7 steps, 4 "
                                                              "readings read from it"));
        {
            JobStore r(reports);
            QCOMPARE(r.keeping(), Keeping::ThisRunOnly);
            QCOMPARE(r.jobs().size(), 4);
            r.startJob(QDateTime(QDate(2025, 10, 1), QTime(8, 0)), HeaterLine::Solvanta);
            QCOMPARE(r.jobs().size(), 5);
        }
        QCOMPARE(userVersion(reports), 99);
        QCOMPARE(dump(reports, reportTables), before);
    }

    // Both stores heal the same way: a damaged file goes aside, what can be
    // read of it goes on in a fresh one, and the next job is listed.
    void damagedReportStoreHeals_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("jobsKept");
        QTest::addColumn<int>("stepsKept");
        // The header overwritten, as by dd bs=100 count=1 conv=notrunc: every
        // table is still behind it.
        QTest::newRow("header") << "header" << 4 << 7;
        QTest::newRow("all noise") << "garbage" << 0 << 0;
        QTest::newRow("cut after the jobs") << "truncated" << 4 << 0;
    }
    void damagedReportStoreHeals()
    {
        QFETCH(QString, damage);
        QFETCH(int, jobsKept);
        QFETCH(int, stepsKept);
        const QString reports = copyOf(QStringLiteral("reports.sqlite"));
        QFile file(reports);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QRandomGenerator noise(11);
        auto garbage = [&](qint64 bytes) {
            QByteArray b(bytes, Qt::Uninitialized);
            for (char &c : b)
                c = char(noise.bounded(256));
            return b;
        };
        if (damage == "header")
            file.write(garbage(100));
        else if (damage == "garbage")
            file.write(garbage(file.size()));
        else
            QVERIFY(file.resize(2 * 4096)); // the schema and the jobs; steps and readings are gone
        file.close();
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("reports: reports.sqlite was damaged .*moved aside "
                                              "as reports.sqlite.damaged-.*keeping %1 jobs, %2 steps")
                                   .arg(jobsKept)
                                   .arg(stepsKept)));
        {
            JobStore r(reports);
            QCOMPARE(r.keeping(), Keeping::OnDisk);
            QCOMPARE(r.jobs().size(), jobsKept);
            r.startJob(QDateTime(QDate(2025, 10, 1), QTime(8, 0)), HeaterLine::Solvanta);
            QCOMPARE(r.jobs().size(), jobsKept + 1);
            QCOMPARE(r.newest(1)->started, QDateTime(QDate(2025, 10, 1), QTime(8, 0)));
        }
        const QStringList aside = QDir(QFileInfo(reports).path()).entryList({"reports.sqlite.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY(aside.first().contains(QRegularExpression("damaged-\\d{8}-\\d{6}$")));
        // The next run finds a sound store with the new job in it.
        JobStore again(reports);
        QCOMPARE(again.jobs().size(), jobsKept + 1);
        QCOMPARE(QDir(QFileInfo(reports).path()).entryList({"reports.sqlite.damaged-*"}), aside);
    }

    // Where nothing can be written (the folder is a file), both stores keep
    // the run's changes in memory and say so.
    void nothingWritableKeepsTheRunInMemory()
    {
        QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reports: .*cannot be written"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("usage store: .*cannot be written"));
        JobStore r(QDir(blocker.fileName()).filePath(QStringLiteral("reports.sqlite")));
        QCOMPARE(r.keeping(), Keeping::ThisRunOnly);
        QVERIFY(r.keeping() != Keeping::OnDisk);
        const qint64 id =
            r.startJob(QDateTime(QDate(2025, 10, 1), QTime(8, 0)), HeaterLine::Corbelle);
        r.addStep(id, JobStep{1,
                              QDateTime(QDate(2025, 10, 1), QTime(8, 1)),
                              JobStep::Kind::Step,
                              QStringLiteral("AFS1_one"),
                              {},
                              QStringLiteral("Paso"),
                              {},
                              {}});
        QCOMPARE(r.jobs().size(), 1);
        QCOMPARE(r.job(id)->steps.size(), 1);
        UsageStore u(QDir(blocker.fileName()).filePath(QStringLiteral("usage.sqlite")));
        QCOMPARE(u.keeping(), Keeping::ThisRunOnly);
        QVERIFY(u.put(QStringLiteral("UCSO_A"), QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(u.value(QStringLiteral("UCSO_A"), QStringLiteral("k")), std::optional<QString>("v"));
        // Asked for memory, a store keeps nothing and says nothing.
        QCOMPARE(JobStore(QStringLiteral(":memory:")).keeping(), Keeping::InMemory);
    }

    // A stored user code that is not one is made anew, noted, and never sent,
    // not even on the report that waited under it.
    void aStoredUserCodeThatIsNoneIsMadeAnew()
    {
        const QString usage = copyOf(QStringLiteral("usage.sqlite"));
        QVERIFY(execOn(usage, {QStringLiteral("UPDATE records SET value = 'xx' WHERE key = 'storedUserID'"),
                               QStringLiteral("UPDATE outbox SET ucode = 'xx'")}));
        ManualTime time(QDateTime(QDate(2025, 10, 6), QTime(9, 0)));
        SeededRandom random(5);
        auto channel = std::make_unique<RecordingChannel>();
        RecordingChannel *sent = channel.get();
        QTest::ignoreMessage(QtWarningMsg,
                             "usage store: the stored user code \"xx\" is not a user code; made a new one");
        UseCounter counter(std::make_unique<UsageStore>(usage), std::move(channel), time, random);
        const QString code = counter.userCode();
        QVERIFY(UseCounter::isUserCode(code));
        QCOMPARE(counter.store().value(UseCounter::recordC, QStringLiteral("storedUserID")),
                 std::optional<QString>(code));
        counter.readCurrentData();
        QCOMPARE(sent->sent.size(), 1);
        QVERIFY(sent->sent.first().startsWith(code + QLatin1Char(' ')));
        QCoreApplication::sendPostedEvents(); // the receiver's answer
        QCOMPARE(counter.queuedReports(), 0);
        // A report that reaches the outbox under some other code is sent under the installation's.
        counter.store().enqueue(QStringLiteral("bad code"), QStringLiteral("20251006T090000"),
                                QStringLiteral("[]"));
        counter.readCurrentData();
        QCOMPARE(sent->sent.size(), 2);
        QVERIFY(sent->sent.last().startsWith(code + QLatin1Char(' ')));
    }

    void userCodeShape_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("made by makeAcodes") << "oeEHVAA" << true;
        QTest::newRow("digits") << "01234AA" << true;
        QTest::newRow("short") << "xx" << false;
        QTest::newRow("no AA") << "oeEHVAB" << false;
        QTest::newRow("too long") << "oeEHVxAA" << false;
        QTest::newRow("not ASCII") << "oeEHñAA" << false;
        QTest::newRow("a space") << "oe HVAA" << false;
        QTest::newRow("empty") << "" << false;
    }
    void userCodeShape()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(UseCounter::isUserCode(code), valid);
    }
};

QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
