// ardevo-bench-summary: the dashboard's GET /api/summary over many stored
// reports, and what it and the CSV export cost the reports coming in.
//
//   ardevo-bench-summary [--reports N] [--runs N] [--postgres] [--skip-export]
//
// Fills a fresh store (SQLite on disk, or a throw-away PostgreSQL server on
// loopback) with N reports (1,000,000 by default; 10,000,000 is the fleet's
// target) from 4,000 installations: one report per installation and period
// while the app's boundary table runs, then the steady trickle the app sends
// after it. Starts a receiver with the dashboard on 127.0.0.1; a client
// posts reports one after another all along and its waits are reported for
// each phase. Then: the first build of the kept counts in the background
// (how long, and how long summaries take meanwhile), the median and 90th
// percentile of the whole summary, of a summary narrowed to dates that cut
// periods at both ends, of a summary right after 1,000 more reports, and the
// whole CSV export (time, size, the receiver's peak memory).
#include "receiverschema.h"
#include "receiverserver.h"
#include "reportstore.h"
#include "dashboard.h"
#include "keptcounts.h"
#include "rawclient.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <cstdio>
#include <vector>

using namespace ardevo;

namespace {

// Also the length of one block of rows: fillSql puts each run of 4,000 x values into one period,
// so 14 periods take x = 1 to 56,000.
constexpr int kInstallations = 4000;

// Reports x = 1..n: the first kInstallations * 14 in the table's periods,
// the rest spread evenly from 2 March 2026 to 20 December 2026.
QString fillSql(bool postgres, qint64 first, qint64 last)
{
    const QStringList cols = ReceiverSchema::columns(SectionCatalogue::packaged());
    QStringList values;
    for (int i = 0; i < cols.size(); ++i)
        values << QStringLiteral("((x * %1 + %2) % %3)").arg(7 + i).arg(i).arg(3 + i % 4);
    const QString tablePeriods = QString::number(qint64(kInstallations) * 14);
    // Seconds since the epoch: P0 is 1754258400 in Madrid; 15 days apart.
    const QString epoch =
        QStringLiteral(
            "CASE WHEN x <= %1 THEN 1754258400 + ((x - 1) / %2) * 1296000 + ((x * 7919) % 1296000) "
            "ELSE 1772492400 + ((x - %1) * 24710400) / (%3 - %1 + 1) END")
            .arg(tablePeriods)
            .arg(kInstallations)
            .arg(last);
    const QString when =
        postgres
            ? QStringLiteral("to_char(to_timestamp(%1) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')")
                  .arg(epoch)
            : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%SZ', %1, 'unixepoch')").arg(epoch);
    const QString ucode =
        QStringLiteral("'i' || substr('0000' || ((x * 2654435761) % %1), -4) || 'AA'").arg(kInstallations);
    const QString source =
        postgres ? QStringLiteral("generate_series(%1::bigint, %2::bigint) AS g(x)").arg(first).arg(last)
                 : QStringLiteral("(WITH RECURSIVE c(x) AS (SELECT %1 UNION ALL SELECT x + 1 FROM c WHERE x "
                                  "< %2) SELECT x FROM c)")
                       .arg(first)
                       .arg(last);
    return QStringLiteral(
               "INSERT INTO reports (received, ucode, report_id, %1) SELECT %2, %3, 'r' || x, %4 FROM %5")
        .arg(cols.join(QStringLiteral(", ")), when, ucode, values.join(QStringLiteral(", ")), source);
}

// Through the store's own lane: on SQLite the receiver holds the file alone.
bool fill(ReportStore &store, qint64 first, qint64 last)
{
    bool ok = false;
    store.lane(ReportStore::Lane::Export).run([&](QSqlDatabase *db) {
        QString why;
        ok = db && runSql(*db, fillSql(store.postgres(), first, last), {}, &why);
        if (!ok)
            std::fprintf(stderr, "fill failed: %s\n", qPrintable(why));
        if (ok && store.postgres())
            runSql(*db, QStringLiteral("ANALYZE reports"));
    });
    return ok;
}

struct Client {
    QNetworkAccessManager nam;
    QSslConfiguration tls;
    QByteArray authorization;
    quint16 port = 0;

    // Milliseconds, or -1 when the answer is not 200. The body is read as
    // it comes and dropped; *bytes gets its size, *json the body when asked.
    double get(const QString &pathAndQuery, qint64 *bytes = nullptr, QJsonObject *json = nullptr)
    {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
        request.setSslConfiguration(tls);
        request.setRawHeader("Authorization", authorization);
        QElapsedTimer t;
        t.start();
        QNetworkReply *reply = nam.get(request);
        qint64 size = 0;
        QByteArray kept;
        QObject::connect(reply, &QNetworkReply::readyRead, [&] {
            const QByteArray piece = reply->readAll();
            size += piece.size();
            if (json)
                kept += piece;
        });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        kept += reply->readAll();
        reply->deleteLater();
        if (bytes)
            *bytes = size;
        if (json)
            *json = QJsonDocument::fromJson(kept).object();
        if (status != 200) {
            std::fprintf(stderr, "GET %s: %d %s\n", qPrintable(pathAndQuery), status, kept.left(200).constData());
            return -1;
        }
        return ms;
    }
};

// Posts reports one after another on a kept-alive connection for as long
// as it runs; each phase takes the waits seen since the last one.
class Writer {
public:
    Writer(quint16 port, QString ca) : m_port(port), m_ca(std::move(ca))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Writer()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<double> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_waits, {});
    }
    long failed() const { return m_failed; }

private:
    void run()
    {
        test::RawClient client(m_port, m_ca);
        bool connected = false;
        for (long n = 0; !m_stop; ++n) {
            if (!connected)
                connected = client.connect();
            QElapsedTimer t;
            t.start();
            client.send(test::reportRequest(test::goodReportBody(QStringLiteral("w%1-%2").arg(m_port).arg(n))));
            const int status = client.read(30000).status;
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (status != 200) {
                ++m_failed;
                connected = false;
                client = test::RawClient(m_port, m_ca);
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_waits.push_back(ms);
        }
    }

    quint16 m_port;
    QString m_ca;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_failed{0};
    std::mutex m_mutex;
    std::vector<double> m_waits;
    std::thread m_thread;
};

long peakRssMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

void writes(const char *phase, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-44s no report answered\n", phase);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s %6zu reports, p50 %6.1f ms  p99 %6.1f ms  max %7.1f ms\n", phase, ms.size(),
                ms[ms.size() / 2], ms[(ms.size() * 99) / 100], ms.back());
}

void report(const char *what, std::vector<double> ms)
{
    // Needs at least one value. For 21 runs the indexes are 21 / 2 = 10 and 189 / 10 = 18, the
    // 11th and 19th fastest; for 5 runs the second index is 4, the slowest.
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %8.1f ms   p90 %8.1f ms   (%zu runs)\n", what, ms[ms.size() / 2],
                ms[(ms.size() * 9) / 10], ms.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 reports = 1000000;
    int runs = 21;
    bool postgres = false, exportToo = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reports") && i + 1 < args.size())
            reports = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--postgres"))
            postgres = true;
        else if (args[i] == QLatin1String("--skip-export"))
            exportToo = false;
        else {
            std::fprintf(stderr, "usage: ardevo-bench-summary [--reports N] [--runs N] [--postgres] [--skip-export]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    test::ThrowAwayCert cert;
    if (!cert.make(dir.path(), QStringLiteral("bench")))
        return 1;
    ReceiverConfig config;
    config.certificateFile = cert.certPath;
    config.keyFile = cert.keyPath;
    config.port = 0;
    config.accountUser = QStringLiteral("fieldapp");
    config.accountPassword = QStringLiteral("k7#Qw+9z&L=p");
    config.dashboardUser = QStringLiteral("operator");
    config.dashboardPassword = QStringLiteral("bench-dashboard-secret");
    config.dashboardTimeZone = QStringLiteral("Europe/Madrid");
    config.dbPath = dir.filePath(QStringLiteral("reports.sqlite"));
    test::LoopbackPostgres pg;
    if (postgres) {
        QString whyNot;
        if (!pg.start(dir.path(), &whyNot)) {
            std::fprintf(stderr, "no PostgreSQL here: %s\n", qPrintable(whyNot));
            return 1;
        }
        pg.configure(config);
    }

    ReportStore store(config);
    QString error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer filling;
    filling.start();
    // In runs of a million, each its own statement.
    for (qint64 first = 1; first <= reports; first += 1000000)
        if (!fill(store, first, std::min(reports, first + 999999)))
            return 1;
    std::printf("%s, %lld reports stored in %.1f s\n", postgres ? "PostgreSQL" : "SQLite", reports,
                double(filling.elapsed()) / 1000);

    QElapsedTimer started;
    started.start();
    ReceiverServer server(config, store);
    Client client;
    client.port = server.listen(&error);
    if (!client.port) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    client.tls = QSslConfiguration::defaultConfiguration();
    client.tls.setCaCertificates(QSslCertificate::fromPath(cert.certPath));
    client.authorization = "Basic " + QByteArray("operator:bench-dashboard-secret").toBase64();
    Writer writer(client.port, cert.certPath);

    // The first build runs by itself; the dashboard answers meanwhile.
    std::vector<double> during;
    for (;;) {
        QJsonObject body;
        const double t = client.get(QStringLiteral("/api/summary"), nullptr, &body);
        if (t < 0)
            return 1;
        if (!body[QLatin1String("counting")][QLatin1String("building")].toBool())
            break;
        during.push_back(t);
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    std::printf("%-44s %8.1f ms\n", "first build of the kept counts (background)", double(started.nsecsElapsed()) / 1e6);
    if (!during.empty())
        report("GET /api/summary while the first build runs", during);
    writes("report writes during the first build", writer.take());

    auto measure = [&](const char *what, const QString &path) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const double t = client.get(path);
            if (t < 0)
                return false;
            ms.push_back(t);
        }
        report(what, ms);
        return true;
    };
    writer.take();
    if (!measure("GET /api/summary", QStringLiteral("/api/summary")) ||
        !measure("GET /api/summary?from=2026-04-10&to=2026-06-20",
                 QStringLiteral("/api/summary?from=2026-04-10&to=2026-06-20")))
        return 1;
    writes("report writes during those summaries", writer.take());

    std::vector<double> afterNew;
    for (int i = 0; i < std::min(runs, 5); ++i) {
        const qint64 next = reports + 1 + qint64(i) * 1000;
        if (!fill(store, next, next + 999))
            return 1;
        server.dashboard()->keptCounts().foldAll();
        const double t = client.get(QStringLiteral("/api/summary"));
        if (t < 0)
            return 1;
        afterNew.push_back(t);
    }
    report("GET /api/summary after 1,000 new reports", afterNew);

    if (exportToo) {
        writer.take();
        const long rssBefore = peakRssMb();
        qint64 bytes = 0;
        const double t = client.get(QStringLiteral("/dashboard/reports.csv"), &bytes);
        if (t < 0)
            return 1;
        std::printf("%-44s %8.1f ms, %lld MB, peak RSS %ld MB (before %ld MB)\n", "GET /dashboard/reports.csv (all)", t,
                    bytes >> 20, peakRssMb(), rssBefore);
        writes("report writes during the export", writer.take());
    }
    std::printf("report writes that failed: %ld\n", writer.failed());
    return 0;
}
