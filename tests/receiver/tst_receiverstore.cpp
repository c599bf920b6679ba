// The receiver's store when things go wrong: a store it cannot write at
// start, a reportId used twice, the process killed under load, and
// PostgreSQL restarting underneath it.
#include "core/usagewire.h"
#include "logcapture.h"
#include "rawclient.h"
#include "receiverconfig.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QScopeGuard>
#include <QTest>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ardevo;
using namespace ardevo::test;

namespace {

// Port 0 lets the system pick a free port, which the tests then read from the program's first
// line. The three values are filled in by one arg call, so a percent sign in a path is not taken
// for a place marker.
QString iniFor(const LoopbackReceiver &r, const QString &dbPath)
{
    return QStringLiteral("[tls]\ncertificate=%1\nkey=%2\n[listen]\nport=0\n"
                          "[account]\nusername=fieldapp\npassword=\"k7#Qw+9z&L=p\"\n[database]\npath=%3\n")
        .arg(r.cert.certPath, r.cert.keyPath, dbPath);
}

// True only when the whole text was accepted. The file is closed on return, so a program started
// next reads all of it.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Collects the reportId of each row, the fourth column of the export, and counts every repeat
// after the first: three rows with one id give a set of one and 2 duplicates.
QSet<QString> storedIds(const QList<QStringList> &rows, int *duplicates)
{
    QSet<QString> ids;
    *duplicates = 0;
    for (const QStringList &row : rows) {
        if (ids.contains(row.value(3)))
            ++*duplicates;
        ids.insert(row.value(3));
    }
    return ids;
}

// Whether accounts other than me are in a group, as its members or as their
// own group.
bool groupHoldsOthers(gid_t gid, uid_t me)
{
    bool others = false;
    ::setpwent();
    // An account's own group is recorded in its passwd entry and usually not in the group's member
    // list, so all accounts have to be walked to find it.
    while (const passwd *pw = ::getpwent())
        others = others || (pw->pw_gid == gid && pw->pw_uid != me);
    ::endpwent();
    // The member names are looked up only after the walk has ended, since getpwnam may reuse the
    // storage that getpwent returns. A name without an account is passed over.
    if (const group *gr = ::getgrgid(gid))
        for (char **name = gr->gr_mem; *name; ++name)
            if (const passwd *pw = ::getpwnam(*name))
                others = others || pw->pw_uid != me;
    // With a group that is only the caller's own this stays false; one more account on either
    // path, as with nogroup, makes it true.
    return others;
}

} // namespace

// Two kinds of test share this fixture: some start the loopback receiver inside the test process,
// others run the real program and take just the certificate and configuration from it.
class TestReceiverStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unwritableStoreStopsTheStart_data();
    void unwritableStoreStopsTheStart();
    void filesAreTheServiceOwn();
    void whoElseMayReadASecret_data();
    void whoElseMayReadASecret();
    void reportIdWithOtherContentIsAConflict();
    void sqliteFileIsHeldAlone();
    void acknowledgedReportsSurviveKill();
    void postgresRestartCostsRetriesOnly();

private:
    // Declared before the receiver, so the folder also outlives it when the members are destroyed
    // without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackReceiver> m_receiver;
};

// Runs before each test and each data row, so no database, key or permission change carries over.
// The receiver is only made here; a test that needs it listening calls start() itself.
void TestReceiverStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_receiver = std::make_unique<LoopbackReceiver>(m_dir->path());
}

void TestReceiverStore::cleanup()
{
    // The receiver goes first, while the folder with its files still exists.
    m_receiver.reset();
    m_dir.reset();
}

void TestReceiverStore::unwritableStoreStopsTheStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a read-only database file") << QStringLiteral("file");
    QTest::newRow("a folder it cannot write") << QStringLiteral("folder");
    QTest::newRow("a folder where the file should be") << QStringLiteral("path-is-folder");
}

// Sets up one kind of unwritable place, runs the real program on it and expects exit code 1, a
// message about the report database and no word of listening.
void TestReceiverStore::unwritableStoreStopsTheStart()
{
    QFETCH(QString, kind);
    const QDir d(m_dir->path());
    QString db = d.filePath(QStringLiteral("reports.sqlite"));
    if (kind == QLatin1String("file")) {
        // A store with reports in it, then made read-only.
        {
            // The inner block closes the store before the permissions change. What has to be
            // refused is then a complete database that was writable a moment ago, not a missing
            // one.
            ReceiverConfig c = m_receiver->config;
            c.dbPath = db;
            ReportStore store(c);
            QString error;
            QVERIFY2(store.open(&error), qPrintable(error));
        }
        // The pattern also takes in side files such as -wal and -shm when they are left behind, so
        // none of them stays writable.
        for (const QString &f : d.entryList({QStringLiteral("reports.sqlite*")}))
            QVERIFY(
                QFile::setPermissions(d.filePath(f), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else if (kind == QLatin1String("folder")) {
        // Mode 0555: the folder can be entered and listed, but no file can be created in it.
        QVERIFY(d.mkdir(QStringLiteral("ro")));
        QVERIFY(QFile::setPermissions(d.filePath(QStringLiteral("ro")),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        db = d.filePath(QStringLiteral("ro/reports.sqlite"));
    } else {
        // A folder takes the very name the database file should have, so the path exists but
        // cannot be opened as a file.
        QVERIFY(d.mkdir(QStringLiteral("reports.sqlite")));
    }
    const QString cfg = d.filePath(QStringLiteral("r.ini"));
    QVERIFY(writeFile(cfg, iniFor(*m_receiver, db).toUtf8()));

    // Permissions do not stop root: then the receiver runs as nobody, who may
    // read the test's files but write none of them.
    QStringList command = {QStringLiteral(RECEIVER_PROGRAM), QStringLiteral("--config"), cfg};
    if (::geteuid() == 0) {
        // The configuration, certificate and key become 0644, because nobody has to get past
        // reading them before the database can be what stops the start.
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        for (const QString &f : {cfg, m_receiver->cert.certPath, m_receiver->cert.keyPath})
            QVERIFY(QFile::setPermissions(f, readable));
        // QTemporaryDir makes its folder for the owner alone. With 0755 nobody can reach the files
        // in it but still cannot create any.
        QVERIFY(QFile::setPermissions(m_dir->path(),
                                      readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        // The build folder may be closed to nobody; a copy next to the files is not.
        const QString copy = d.filePath(QStringLiteral("ardevo-receiver"));
        QVERIFY(QFile::copy(QStringLiteral(RECEIVER_PROGRAM), copy));
        QVERIFY(QFile::setPermissions(copy, readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        command.first() = copy;
        // The command ends up as runuser -u nobody -- copy --config file, where the double dash
        // keeps runuser from reading the receiver's options as its own.
        command = QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + command;
        command.prepend(QStringLiteral("runuser"));
    }
    QProcess program;
    // start takes the list by reference and reads it after both arguments are evaluated, so it
    // sees the list without the program name that takeFirst removed.
    program.start(command.takeFirst(), command);
    // A receiver that started after all would keep running, and this wait would then fail the
    // test.
    QVERIFY(program.waitForFinished(20000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(!out.contains(QLatin1String("listening")), qPrintable(out));
    QVERIFY2(err.contains(QLatin1String("report database")), qPrintable(err));
}

void TestReceiverStore::filesAreTheServiceOwn()
{
    // The receiver makes its database and folder for itself alone, whatever
    // the umask; it warns about a configuration or key others can read.
    const QString db = m_dir->filePath(QStringLiteral("data/reports.sqlite"));
    const QString cfg = m_dir->filePath(QStringLiteral("r.ini"));
    QVERIFY(writeFile(cfg, iniFor(*m_receiver, db).toUtf8()));
    // The configuration becomes 0604 and the key 0404. Both have the read bit for others, so a
    // warning is due for each whatever the group is.
    QVERIFY(QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(m_receiver->cert.keyPath, QFile::ReadOwner | QFile::ReadOther));

    // An export creates the database and its missing folder just as a start would, and it ends by
    // itself, so there is no server to stop.
    QProcess exporter;
    exporter.start(QStringLiteral(RECEIVER_PROGRAM),
                   {QStringLiteral("--config"), cfg, QStringLiteral("--export-csv"), QStringLiteral("-")});
    QVERIFY(exporter.waitForFinished(20000));
    QCOMPARE(exporter.exitCode(), 0);
    const QString err = QString::fromUtf8(exporter.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("warning: %1 can be read by other users").arg(cfg)),
             qPrintable(err));
    QVERIFY2(
        err.contains(QStringLiteral("warning: %1 can be read by other users").arg(m_receiver->cert.keyPath)),
        qPrintable(err));

    // Gives the permission bits, or -1 when the file cannot be examined, which matches none of the
    // expected modes.
    auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(db), 0600);
    QCOMPARE(mode(m_dir->filePath(QStringLiteral("data"))), 0700);
    // SQLite may remove these files when the last connection closes, so they are checked only when
    // present.
    for (const QString &side : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(db + side))
            QCOMPARE(mode(db + side), 0600);

    // What it exports holds the reports: its own too.
    exporter.start(QStringLiteral(RECEIVER_PROGRAM),
                   {QStringLiteral("--config"), cfg, QStringLiteral("--export-csv"),
                    m_dir->filePath(QStringLiteral("out.csv"))});
    QVERIFY(exporter.waitForFinished(20000));
    QCOMPARE(exporter.exitCode(), 0);
    QCOMPARE(mode(m_dir->filePath(QStringLiteral("out.csv"))), 0600);

    // Safe files: no warning. The service's own group may read them (the
    // files here have the test's group), when nobody else is in it; a group
    // like nogroup, which other accounts have too, is not safe.
    QVERIFY(QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Now the configuration is 0640 and the key 0600: only the first depends on who else is in the
    // group.
    QVERIFY(QFile::setPermissions(m_receiver->cert.keyPath, QFile::ReadOwner | QFile::WriteOwner));
    exporter.start(QStringLiteral(RECEIVER_PROGRAM),
                   {QStringLiteral("--config"), cfg, QStringLiteral("--export-csv"), QStringLiteral("-")});
    QVERIFY(exporter.waitForFinished(20000));
    const QByteArray warnings = exporter.readAllStandardError();
    // The expected answer is worked out from the accounts of the machine running the test: no
    // warning where the group holds the test's account alone, a warning where it holds another.
    QCOMPARE(warnings.contains("warning: " + QFile::encodeName(cfg)),
             groupHoldsOthers(::getegid(), ::geteuid()));
    QVERIFY2(!warnings.contains(QFile::encodeName(m_receiver->cert.keyPath)), warnings.constData());
}

// Each row describes a file by mode, owner, the accounts in its group and the account reading it.
// No real file or account is needed, so the cases that involve root run as any user.
void TestReceiverStore::whoElseMayReadASecret_data()
{
    // uid 0 is root, 110 the service's account (its own group holds it
    // alone, as adduser --system --group makes it), 1000 and 1001 people.
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<QList<uint>>("group");
    QTest::addColumn<uint>("reader");
    QTest::addColumn<bool>("others");
    const QList<uint> serviceGroup{110};
    const QList<uint> sharedGroup{110, 1000, 1001};
    QTest::newRow("the package's: root:service 0640, read by the service")
        << 0640u << 0u << serviceGroup << 110u << false;
    QTest::newRow("the package's, read by root (an export)") << 0640u << 0u << serviceGroup << 0u << false;
    // The group has three accounts here, but 0600 gives it no read bit, so its members do not
    // count.
    QTest::newRow("the service's own, 0600") << 0600u << 110u << sharedGroup << 110u << false;
    QTest::newRow("the service's own and its group's") << 0640u << 110u << serviceGroup << 110u << false;
    // The same account can come up twice, as a listed member and through its own group; 110 and
    // 110 are still one account.
    QTest::newRow("a group listed twice over the same account")
        << 0640u << 0u << QList<uint>{110, 110} << 0u << false;
    QTest::newRow("anyone may read it") << 0644u << 0u << serviceGroup << 110u << true;
    // Mode 0604 has no read bit for the group and the group is empty, so the bit for others has to
    // be enough by itself.
    QTest::newRow("anyone may read it, root reading") << 0604u << 0u << QList<uint>{} << 0u << true;
    QTest::newRow("a shared group, read by the service") << 0640u << 0u << sharedGroup << 110u << true;
    QTest::newRow("a shared group, read by root") << 0640u << 0u << sharedGroup << 0u << true;
    // The group has a single account, as in the accepted rows, but 1000 is neither the owner nor
    // the reader 110. Counting members alone would get this row wrong.
    QTest::newRow("the service owns it, another account's group reads it")
        << 0640u << 110u << QList<uint>{1000} << 110u << true;
}

void TestReceiverStore::whoElseMayReadASecret()
{
    QFETCH(unsigned, mode);
    QFETCH(uint, owner);
    QFETCH(QList<uint>, group);
    QFETCH(uint, reader);
    QFETCH(bool, others);
    SecretFile file;
    file.mode = mode;
    file.owner = owner;
    file.groupMembers.assign(group.begin(), group.end());
    file.reader = reader;
    QCOMPARE(readableByOthers(file), others);
}

// Sends four reports under one id and checks that the first content wins: the same content again
// is acknowledged, a different one is refused.
void TestReceiverStore::reportIdWithOtherContentIsAConflict()
{
    QVERIFY(m_receiver->start());
    LogCapture log;
    RawClient c(m_receiver->port(), m_receiver->cert.certPath);
    QVERIFY(c.connect());
    const QString id = QStringLiteral("a1B2cAA-20250910T083000-9");
    struct Step {
        QByteArray body;
        int status;
        QByteArray answer;
    };
    // The last step repeats the first after the conflict, which shows that the refused content has
    // not replaced the stored one.
    const Step steps[] = {
        {goodReportBody(id, 4), 200, "stored\n"},
        {goodReportBody(id, 4), 200, "already stored\n"},
        {goodReportBody(id, 5), 409, "another report is stored under this reportId\n"},
        {goodReportBody(id, 4), 200, "already stored\n"},
    };
    for (const Step &s : steps) {
        c.send(reportRequest(s.body));
        const RawAnswer a = c.read();
        QCOMPARE(a.status, s.status);
        QCOMPARE(a.body, s.answer);
    }
    const auto rows = exportedRows(m_receiver->store());
    QCOMPARE(rows.size(), 1);
    // The column after the reportId holds the number given to goodReportBody: 4 from the first
    // report, not 5 from the refused one.
    QCOMPARE(rows[0][4], QStringLiteral("4"));
    // Only the conflict may name the id in the log. A line for a stored or repeated report would
    // make this more than one.
    const QStringList lines = log.captured().filter(id);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(QLatin1String("409")), qPrintable(lines[0]));
}

void TestReceiverStore::sqliteFileIsHeldAlone()
{
    // The receiver keeps its SQLite file to itself and its WAL index in its
    // own memory: no -shm file is mapped, so one that cannot be written (a
    // stale one made immutable here) costs nothing, where a mapped one
    // killed the process with SIGBUS. Another process is told the file is
    // held instead of reading half of it; --export-csv asks the receiver.
    const QString db = m_dir->filePath(QStringLiteral("held.sqlite"));
    const QString shm = db + QStringLiteral("-shm");
    QVERIFY(writeFile(shm, QByteArray(32768, '\0')));
    QVERIFY(QFile::setPermissions(shm, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Setting the immutable flag needs root and a file system that knows it. Elsewhere the test
    // goes on with the read-only mode alone.
    const bool immutable = ::geteuid() == 0 &&
                           QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), shm}) == 0;
    // An immutable file cannot be deleted, so the temporary folder could not be removed. The guard
    // clears the flag even when a failing check returns early.
    const auto unlock = qScopeGuard([&] {
        if (immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), shm});
    });
    const QString cfg = m_dir->filePath(QStringLiteral("r.ini"));
    QVERIFY(writeFile(cfg, iniFor(*m_receiver, db).toUtf8()));
    QProcess program;
    program.start(QStringLiteral(RECEIVER_PROGRAM), {QStringLiteral("--config"), cfg});
    QVERIFY(program.waitForStarted());
    // waitForReadyRead may return with part of a line, so the loop goes on until a whole one is
    // there. If the program ends or stays silent, the check fails with its error output.
    while (!program.canReadLine())
        QVERIFY2(program.waitForReadyRead(10000), program.readAllStandardError().constData());
    // The port is what follows the last colon: a line ending in ":43210" gives 43210. Text that is
    // not a number gives 0, which the next check rejects.
    const int port = QString::fromUtf8(program.readLine()).trimmed().section(QLatin1Char(':'), -1).toInt();
    QVERIFY(port > 0);
    RawClient c(quint16(port), m_receiver->cert.certPath);
    QVERIFY(c.connect());
    // Each report is answered before the next is sent, so all 50 are acknowledged by the time the
    // file is examined.
    for (int i = 0; i < 50; ++i) {
        c.send(reportRequest(goodReportBody(QStringLiteral("a1B2cAA-held-%1").arg(i))));
        QCOMPARE(c.read().status, 200);
    }

    // Another process reading the file itself is refused...
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        other.setDatabaseName(db);
        other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
        // Opening succeeds even though the file is held, as SQLite takes no lock until the first
        // statement. The refusal shows in the query, after 100 ms of waiting.
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(!q.exec(QStringLiteral("SELECT COUNT(*) FROM reports")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    // ... while --export-csv reads through the running receiver, whole.
    QProcess exporter;
    exporter.start(QStringLiteral(RECEIVER_PROGRAM),
                   {QStringLiteral("--config"), cfg, QStringLiteral("--export-csv"), QStringLiteral("-")});
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 0);
    // The shared prefix of the ids appears once in each row, so counting it counts the reports.
    QCOMPARE(exporter.readAllStandardOutput().count("a1B2cAA-held-"), 50);

    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    // terminate() sends SIGTERM. A normal exit with code 0 shows that the receiver handled it and
    // shut down, where the bare signal would count as a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // Stopped, it hands the file over: the export has every report.
    exporter.start(QStringLiteral(RECEIVER_PROGRAM),
                   {QStringLiteral("--config"), cfg, QStringLiteral("--export-csv"), QStringLiteral("-")});
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 0);
    QCOMPARE(exporter.readAllStandardOutput().count("a1B2cAA-held-"), 50);
}

// Floods the real program with reports, kills it once 300 are acknowledged, then opens its
// database here and looks for every id that was answered with 200.
void TestReceiverStore::acknowledgedReportsSurviveKill()
{
    const QString db = m_dir->filePath(QStringLiteral("killed.sqlite"));
    const QString cfg = m_dir->filePath(QStringLiteral("r.ini"));
    QVERIFY(writeFile(cfg, iniFor(*m_receiver, db).toUtf8()));
    QProcess program;
    program.start(QStringLiteral(RECEIVER_PROGRAM), {QStringLiteral("--config"), cfg});
    QVERIFY(program.waitForStarted());
    while (!program.canReadLine())
        QVERIFY2(program.waitForReadyRead(10000), program.readAllStandardError().constData());
    const int port = QString::fromUtf8(program.readLine()).trimmed().section(QLatin1Char(':'), -1).toInt();
    QVERIFY(port > 0);

    // Several connections at once, so reports share transactions; the
    // receiver dies with many of them in flight.
    constexpr int kSent = 1500;
    constexpr int kKillAfter = 300;
    // Qt opens up to six HTTP/1 connections to a host for each manager, so three of them allow up
    // to 18 side by side.
    QNetworkAccessManager nams[3];
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The receiver's test certificate is added as an authority, so the TLS check passes without
    // errors being ignored.
    tls.addCaCertificates(QSslCertificate::fromPath(m_receiver->cert.certPath));
    QSet<QString> acknowledged;
    int finished = 0;
    for (int i = 0; i < kSent; ++i) {
        const QString id = QStringLiteral("a1B2cAA-kill-%1").arg(i);
        QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1%2")
                                     .arg(port)
                                     .arg(QLatin1String(kReportPath.data(), qsizetype(kReportPath.size())))));
        req.setSslConfiguration(tls);
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Requests caught by the kill must end too, since the wait below counts all 1500 finished
        // replies, failed ones included.
        req.setTransferTimeout(10000);
        QNetworkReply *reply = nams[i % 3].post(req, goodReportBody(id));
        // The reply and id are captured by value because they differ for each request; the
        // counters and the process are shared by reference and outlive the wait below. Replies
        // finish in the event loop, so connecting after post() misses none.
        connect(reply, &QNetworkReply::finished, this, [&, reply, id] {
            ++finished;
            if (reply->error() == QNetworkReply::NoError &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                acknowledged.insert(id);
            // The 300th acknowledgement triggers the kill. Answers already on their way can still
            // raise the count, so the check below asks for at least 300, and for fewer than 1500
            // to show that work was cut off.
            if (acknowledged.size() == kKillAfter && program.state() == QProcess::Running)
                program.kill();
            reply->deleteLater();
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished == kSent, 60000);
    // The program has to be gone before the store is opened here, as it holds the SQLite file for
    // itself while it runs.
    QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QVERIFY2(acknowledged.size() >= kKillAfter && acknowledged.size() < kSent,
             qPrintable(QString::number(acknowledged.size())));

    // What the killed receiver said it had stored is there, once.
    ReceiverConfig c = m_receiver->config;
    c.dbPath = db;
    ReportStore store(c);
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    int duplicates = 0;
    const QSet<QString> stored = storedIds(exportedRows(store), &duplicates);
    QCOMPARE(duplicates, 0);
    // Only one direction counts. A report stored without its answer arriving is fine, so 310
    // stored for 300 acknowledged passes; a single acknowledged id that is missing fails.
    const QSet<QString> lost = acknowledged - stored;
    QVERIFY2(lost.isEmpty(), qPrintable(QStringList(lost.values()).join(QLatin1Char(' '))));
}

void TestReceiverStore::postgresRestartCostsRetriesOnly()
{
    QTemporaryDir pgDir;
    LoopbackPostgres pg;
    QString whyNot;
    if (!pg.start(pgDir.path(), &whyNot))
        QSKIP(qPrintable(whyNot));
    // The receiver reads its database settings at start, so they are changed from SQLite to this
    // server before start() is called.
    pg.configure(m_receiver->config);
    QVERIFY(m_receiver->start());
    // The server comes back on the same folder, address and port, so the running receiver's
    // configuration still fits. With -w pg_ctl returns only once the server accepts connections.
    const QStringList startArgs = {
        QStringLiteral("-o"),
        QStringLiteral("-k %1 -h 127.0.0.1 -p %2 -F").arg(pgDir.path()).arg(m_receiver->config.dbPort),
        QStringLiteral("-w"),
        QStringLiteral("-l"),
        QDir(pgDir.path()).filePath(QStringLiteral("pg.log")),
        QStringLiteral("start")};

    auto post = [&](const QString &id) {
        RawClient c(m_receiver->port(), m_receiver->cert.certPath);
        if (!c.connect())
            return RawAnswer{};
        c.send(reportRequest(goodReportBody(id)));
        return c.read();
    };
    QCOMPARE(post(QStringLiteral("pg-1")).status, 200);

    // The fast mode ends open sessions. The default of older servers waits for clients to leave,
    // and the receiver keeps its connection.
    QVERIFY(pg.pgCtl(
        {QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}));
    for (int i = 0; i < 2; ++i) {
        const RawAnswer down = post(QStringLiteral("pg-2"));
        QCOMPARE(down.status, 503);
        // A missing header counts as 0 and fails, so a client is told each time to wait at least
        // one second.
        QVERIFY(down.headers.value("retry-after").toInt() >= 1);
    }

    // The first report after PostgreSQL is back is stored: it asks for a
    // connection at once instead of waiting out the backoff.
    QVERIFY(pg.pgCtl(startArgs));
    // The same id was refused twice while the server was down, and neither attempt may have left a
    // row that would show up as a duplicate below.
    QCOMPARE(post(QStringLiteral("pg-2")).status, 200);
    QCOMPARE(post(QStringLiteral("pg-1")).status, 200); // a repeat, not a second row

    int duplicates = 0;
    const QSet<QString> ids = storedIds(exportedRows(m_receiver->store()), &duplicates);
    QCOMPARE(duplicates, 0);
    QCOMPARE(ids, (QSet<QString>{QStringLiteral("pg-1"), QStringLiteral("pg-2")}));
    // The server object is local and goes at the end of this function, before cleanup() runs, so
    // leaving this to cleanup() would be too late. Its own reset of the empty pointer does
    // nothing.
    m_receiver.reset(); // close the connection before the server goes
}

// Provides a QCoreApplication, whose event loop the network replies and processes need, without
// asking for a display.
QTEST_GUILESS_MAIN(TestReceiverStore)
#include "tst_receiverstore.moc"
