// Three receiver programs started at the same moment on one throw-away
// PostgreSQL, empty and then holding reports: all three start; reports and
// summaries go through all of them while one is killed and PostgreSQL
// restarts; afterwards every acknowledged report is stored once and every
// receiver's summary equals plain SQL over the reports. Reports reach the
// fleet through entry(): each receiver directly, or HAProxy from Debian in
// front of all three (TCP mode, TLS passed through, the PROXY protocol).
#include "core/sectioncatalogue.h"
#include "core/usageperiods.h"
#include "core/usagewire.h"
#include "rawclient.h"
#include "receiverschema.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>

using namespace ardevo;
using namespace ardevo::test;

namespace {

const QByteArray kDashboard = "Basic " + QByteArray("operator:Tablero-de-uso-2026").toBase64();

struct Receiver {
    std::unique_ptr<QProcess> process;
    quint16 port = 0;
    QByteArray errors;
};

} // namespace

class TestReceiverFleet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fleet_data();
    void fleet();

private:
    void startAll(bool balanced);
    void startBalancer();
    // Where reports go to reach receiver i: the balancer, when there is one,
    // which picks a receiver itself.
    quint16 entry(int i) const { return m_balancer ? m_balancerPort : m_receivers[size_t(i)].port; }
    QList<int> alive() const;
    QString ini(bool balanced) const;

    QTemporaryDir m_dir, m_pgDir;
    LoopbackPostgres m_pg;
    ReceiverConfig m_db;
    QString m_whyNot;
    std::unique_ptr<LoopbackReceiver> m_certs; // only its throw-away certificate
    std::vector<Receiver> m_receivers;
    QStringList m_pgStart;
    std::unique_ptr<QProcess> m_balancer;
    quint16 m_balancerPort = 0;
};

namespace {

// The balancer's own address toward the receivers, which they are told to
// expect the PROXY protocol from; the test's direct requests come from
// 127.0.0.1 and stay plain.
const QString kBalancerSource = QStringLiteral("127.0.0.9");

QString haproxyProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    return onPath.isEmpty()
               ? QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin")})
               : onPath;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

void TestReceiverFleet::initTestCase()
{
    if (!m_pg.start(m_pgDir.path(), &m_whyNot))
        return;
    m_pg.configure(m_db);
    m_certs = std::make_unique<LoopbackReceiver>(m_dir.path());
    m_pgStart = {QStringLiteral("-o"),
                 QStringLiteral("-k %1 -h 127.0.0.1 -p %2 -F").arg(m_pgDir.path()).arg(m_db.dbPort),
                 QStringLiteral("-w"),
                 QStringLiteral("-l"),
                 QDir(m_pgDir.path()).filePath(QStringLiteral("pg.log")),
                 QStringLiteral("start")};
}

void TestReceiverFleet::cleanupTestCase()
{
    if (m_balancer) {
        m_balancer->kill();
        m_balancer->waitForFinished(5000);
    }
    for (Receiver &r : m_receivers)
        if (r.process && r.process->state() != QProcess::NotRunning) {
            r.process->kill();
            r.process->waitForFinished(5000);
        }
}

QString TestReceiverFleet::ini(bool balanced) const
{
    const QString balancer =
        balanced ? QStringLiteral("[balancer]\naddresses=%1\n").arg(kBalancerSource) : QString();
    return balancer +
           QStringLiteral(
               "[tls]\ncertificate=%1\nkey=%2\n[listen]\nport=0\n"
               "[account]\nusername=fieldapp\npassword=\"k7#Qw+9z&L=p\"\n"
               "[dashboard]\nusername=operator\npassword=Tablero-de-uso-2026\ntimeZone=Europe/Madrid\n"
               "[database]\ndriver=QPSQL\nhost=127.0.0.1\nport=%3\nname=%4\nusername=%5\npassword=\"%6\"\n"
               "writers=3\n")
               .arg(m_certs->cert.certPath, m_certs->cert.keyPath)
               .arg(m_db.dbPort)
               .arg(m_db.dbName, m_db.dbUser, m_db.dbPassword);
}

void TestReceiverFleet::startAll(bool balanced)
{
    const QString cfg = m_dir.filePath(QStringLiteral("fleet.ini"));
    QFile f(cfg);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini(balanced).toUtf8());
    f.close();
    QVERIFY(QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner));
    m_receivers.clear();
    m_receivers.resize(3);
    // All three at once: they migrate one after the other under the
    // database's lock and the later ones find it done.
    for (Receiver &r : m_receivers) {
        r.process = std::make_unique<QProcess>();
        r.process->start(QStringLiteral(RECEIVER_PROGRAM), {QStringLiteral("--config"), cfg});
    }
    for (Receiver &r : m_receivers) {
        QVERIFY(r.process->waitForStarted());
        while (!r.process->canReadLine()) {
            const bool more = r.process->waitForReadyRead(30000);
            r.errors += r.process->readAllStandardError();
            QVERIFY2(more && r.process->state() == QProcess::Running, r.errors.constData());
        }
        r.port =
            quint16(QString::fromUtf8(r.process->readLine()).trimmed().section(QLatin1Char(':'), -1).toInt());
        QVERIFY(r.port > 0);
    }
}

void TestReceiverFleet::startBalancer()
{
    m_balancerPort = freeLoopbackPort();
    // A receiver that stops answering its checks is taken out of the round,
    // as a fleet's balancer does when one of its receivers dies.
    QByteArray config = "global\n    maxconn 512\n"
                        "defaults\n    mode tcp\n    timeout connect 2s\n    timeout client 30s\n"
                        "    timeout server 30s\n"
                        "frontend fleet\n    bind 127.0.0.1:" +
                        QByteArray::number(m_balancerPort) +
                        "\n    default_backend receivers\n"
                        "backend receivers\n    balance roundrobin\n    source " +
                        kBalancerSource.toLatin1() + "\n";
    for (int i = 0; i < int(m_receivers.size()); ++i)
        config += "    server r" + QByteArray::number(i) +
                  " 127.0.0.1:" + QByteArray::number(m_receivers[size_t(i)].port) +
                  " send-proxy-v2 check check-send-proxy inter 200ms fall 1 rise 2\n";
    const QString file = m_dir.filePath(QStringLiteral("haproxy.cfg"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(config);
    f.close();
    m_balancer = std::make_unique<QProcess>();
    m_balancer->setProcessChannelMode(QProcess::MergedChannels);
    m_balancer->start(haproxyProgram(), {QStringLiteral("-db"), QStringLiteral("-f"), file});
    QVERIFY(m_balancer->waitForStarted(5000));
    auto listening = [&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_balancerPort);
        return probe.waitForConnected(200);
    };
    QTRY_VERIFY_WITH_TIMEOUT(listening() || m_balancer->state() == QProcess::NotRunning, 10000);
    QVERIFY2(m_balancer->state() == QProcess::Running, m_balancer->readAll().constData());
}

QList<int> TestReceiverFleet::alive() const
{
    QList<int> out;
    for (int i = 0; i < int(m_receivers.size()); ++i)
        if (m_receivers[size_t(i)].process->state() == QProcess::Running)
            out << i;
    return out;
}

void TestReceiverFleet::fleet_data()
{
    QTest::addColumn<int>("round");
    QTest::addColumn<bool>("balanced");
    QTest::newRow("on an empty database") << 0 << false;
    QTest::newRow("on a database holding reports") << 1 << false;
    QTest::newRow("behind HAProxy") << 2 << true;
}

void TestReceiverFleet::fleet()
{
    QFETCH(int, round);
    QFETCH(bool, balanced);
    if (!m_certs)
        QSKIP(qPrintable(m_whyNot));
    if (balanced && haproxyProgram().isEmpty())
        QSKIP("haproxy is not installed (Debian's haproxy package)");
    startAll(balanced);
    if (QTest::currentTestFailed())
        return;
    if (balanced) {
        startBalancer();
        if (QTest::currentTestFailed())
            return;
    }

    const SectionCatalogue &sections = SectionCatalogue::packaged();
    QNetworkAccessManager nam;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(m_certs->cert.certPath));
    auto request = [&](quint16 port, const QString &path) {
        QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1%2").arg(port).arg(path)));
        req.setSslConfiguration(tls);
        req.setTransferTimeout(15000);
        return req;
    };
    const QString reportPath = QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size()));

    constexpr int kReports = 450;
    constexpr int kInFlight = 24;
    QSet<QString> acknowledged;
    QList<int> summaryStatuses;
    int conflicts = 0, next = 0, inFlight = 0, turn = 0, answered = 0;
    bool killed = false, restarted = false;
    // Each report: its id, the receiver it goes to, and its first score.
    std::function<void(int, int)> send = [&](int n, int attempt) {
        const QList<int> live = alive();
        const int to = live[(n + attempt + turn++) % live.size()];
        const QString id = QStringLiteral("fleet-%1-%2").arg(round).arg(n);
        QNetworkRequest req = request(entry(to), reportPath);
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Every tenth report is sent twice; every fiftieth again with other counts.
        const bool conflicting = attempt < 0;
        const QByteArray ucode = QStringLiteral("f%1AA").arg(n % 17, 4, 10, QLatin1Char('0')).toLatin1();
        QNetworkReply *reply = nam.post(
            req, goodReportBody(id, conflicting ? 99 : 1 + n % 7).replace("Ucode=a1B2cAA", "Ucode=" + ucode));
        ++inFlight;
        connect(reply, &QNetworkReply::finished, this, [&, reply, n, attempt, id, conflicting] {
            --inFlight;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            if (conflicting) {
                if (status == 409)
                    ++conflicts;
                else
                    send(n, -1);
                return;
            }
            if (status == 200) {
                if (acknowledged.contains(id))
                    return; // a resend, answered 200 again
                acknowledged.insert(id);
                ++answered;
                if (n % 10 == 0)
                    send(n, attempt + 1);
                if (n % 50 == 0)
                    send(n, -1);
                return;
            }
            // 503 while PostgreSQL restarts, no answer from the killed one:
            // the client sends again, as the app does.
            QVERIFY2(status == 503 || status == 0, qPrintable(QString::number(status)));
            send(n, attempt + 1);
        });
    };
    auto summaryOn = [&](int receiver) -> QJsonObject {
        // Each receiver's own figures: asked of it directly.
        QNetworkRequest req = request(m_receivers[size_t(receiver)].port, QStringLiteral("/api/summary"));
        req.setRawHeader("Authorization", kDashboard);
        QNetworkReply *reply = nam.get(req);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(20000))
            return {};
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        summaryStatuses << status;
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return status == 200 ? body : QJsonObject();
    };

    const QDeadlineTimer deadline(120000);
    while ((answered < kReports || conflicts < kReports / 50 || inFlight > 0) && !deadline.hasExpired()) {
        while (next < kReports && inFlight < kInFlight)
            send(next++, 0);
        QEventLoop loop;
        connect(&nam, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        if (answered >= kReports / 3 && !killed) {
            killed = true;
            m_receivers[1].process->kill(); // SIGKILL, in the middle of its work
            m_receivers[1].process->waitForFinished(5000);
        }
        if (answered >= kReports / 2 && !restarted) {
            restarted = true;
            summaryOn(alive().first());
            QVERIFY(m_pg.pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                QStringLiteral("stop")}));
            // A summary while PostgreSQL is away is told so: 503, not 500.
            summaryOn(alive().first());
            QVERIFY(m_pg.pgCtl(m_pgStart));
        }
        if (answered % 60 == 0 && answered < kReports)
            summaryOn(alive()[answered % alive().size()]);
    }
    QCOMPARE(inFlight, 0);
    QVERIFY(!summaryStatuses.contains(500));
    QVERIFY(summaryStatuses.contains(503));
    QVERIFY(killed && restarted);
    QCOMPARE(conflicts, kReports / 50);

    // What PostgreSQL holds, summed here row by row.
    QSet<QString> stored;
    int duplicates = 0;
    std::map<int, qint64> reports;
    std::map<int, std::set<QString>> installations;
    std::map<int, std::vector<qint64>> uses;
    std::set<QString> everyone;
    const UsagePeriods periods(QTimeZone("Europe/Madrid"));
    {
        QSqlDatabase db = DbLane::addConnection(m_db, QStringLiteral("check"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT report_id, received, ucode, %1 FROM reports")
                           .arg(ReceiverSchema::columns(sections).join(QStringLiteral(", ")))));
        while (q.next()) {
            const QString id = q.value(0).toString();
            if (stored.contains(id))
                ++duplicates;
            stored.insert(id);
            const int p = periods.indexOf(QDateTime::fromString(q.value(1).toString(), Qt::ISODate));
            ++reports[p];
            installations[p].insert(q.value(2).toString());
            everyone.insert(q.value(2).toString());
            auto &u = uses[p];
            u.resize(size_t(sections.size()), 0);
            for (qsizetype s = 0; s < sections.size(); ++s)
                u[size_t(s)] += q.value(int(3 + s)).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    QCOMPARE(duplicates, 0);
    const QSet<QString> lost = acknowledged - stored;
    QVERIFY2(lost.isEmpty(), qPrintable(QStringList(lost.values()).join(QLatin1Char(' '))));

    // Every receiver still up answers the same figures, once it has counted all.
    for (int i : alive()) {
        QJsonObject summary;
        QTRY_VERIFY_WITH_TIMEOUT(
            (summary = summaryOn(i))[QLatin1String("counting")][QLatin1String("complete")].toBool(), 30000);
        qint64 total = 0;
        for (const QJsonValue &v : summary[QLatin1String("periods")].toArray()) {
            const QJsonObject p = v.toObject();
            const int index = p[QLatin1String("index")].toInt();
            QCOMPARE(p[QLatin1String("reports")].toInteger(), reports[index]);
            QCOMPARE(p[QLatin1String("installations")].toInteger(), qint64(installations[index].size()));
            const QJsonArray u = p[QLatin1String("uses")].toArray();
            uses[index].resize(size_t(sections.size()), 0);
            for (qsizetype s = 0; s < sections.size(); ++s)
                QCOMPARE(u[s].toInteger(), uses[index][size_t(s)]);
            total += reports[index];
        }
        QCOMPARE(summary[QLatin1String("totals")][QLatin1String("reports")].toInteger(),
                 qint64(stored.size()));
        QCOMPARE(total, qint64(stored.size()));
        QCOMPARE(summary[QLatin1String("totals")][QLatin1String("installations")].toInteger(),
                 qint64(everyone.size()));
    }
    if (m_balancer) {
        m_balancer->kill();
        m_balancer->waitForFinished(5000);
        m_balancer.reset();
    }
    for (Receiver &r : m_receivers) {
        if (r.process->state() == QProcess::Running) {
            r.process->terminate();
            QVERIFY(r.process->waitForFinished(20000));
            QCOMPARE(r.process->exitCode(), 0);
        }
        r.errors += r.process->readAllStandardError();
        // Nothing for an operator to puzzle over at every start.
        QVERIFY2(!r.errors.contains("NOTICE"), r.errors.constData());
    }
}

QTEST_GUILESS_MAIN(TestReceiverFleet)
#include "tst_receiverfleet.moc"
