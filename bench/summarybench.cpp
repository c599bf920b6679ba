// ardevo-bench-summary: how long the dashboard's GET /api/summary takes over
// many stored reports.
//
//   ardevo-bench-summary [--reports N] [--runs N] [--postgres]
//
// Fills a fresh store (SQLite on disk, or a throw-away PostgreSQL server on
// loopback) with N reports (1,000,000 by default) from 4,000 installations:
// one report per installation and period while the app's boundary table
// runs, then the steady trickle the app sends after it. Starts a receiver
// with the dashboard on 127.0.0.1 and asks for the summary over HTTPS with a
// kept-alive connection: the first answer after start (it folds every report
// into the per-period counts), then the median and 90th percentile of the
// whole summary, of a summary narrowed to dates that cut periods at both
// ends, and of a summary right after 1,000 more reports came in.
#include "receiverschema.h"
#include "receiverserver.h"
#include "reportstore.h"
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
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ardevo;

namespace {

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

    // Milliseconds, or -1 when the answer is not 200.
    double get(const QString &pathAndQuery)
    {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(pathAndQuery)));
        request.setSslConfiguration(tls);
        request.setRawHeader("Authorization", authorization);
        QElapsedTimer t;
        t.start();
        QNetworkReply *reply = nam.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (status != 200) {
            std::fprintf(stderr, "GET %s: %d %s\n", qPrintable(pathAndQuery), status,
                         body.left(200).constData());
            return -1;
        }
        return ms;
    }
};

void report(const char *what, std::vector<double> ms)
{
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
    bool postgres = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--reports") && i + 1 < args.size())
            reports = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--postgres"))
            postgres = true;
        else {
            std::fprintf(stderr, "usage: ardevo-bench-summary [--reports N] [--runs N] [--postgres]\n");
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
    config.accountPassword = QStringLiteral("bench-app-secret");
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
    if (!fill(store, 1, reports))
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

    if (client.get(QStringLiteral("/api/summary")) < 0)
        return 1;
    std::printf("%-44s %8.1f ms\n", "first summary after start (folds all)",
                double(started.nsecsElapsed()) / 1e6);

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
    if (!measure("GET /api/summary", QStringLiteral("/api/summary")) ||
        !measure("GET /api/summary?from=2026-04-10&to=2026-06-20",
                 QStringLiteral("/api/summary?from=2026-04-10&to=2026-06-20")))
        return 1;

    std::vector<double> afterNew;
    for (int i = 0; i < std::min(runs, 5); ++i) {
        const qint64 next = reports + 1 + qint64(i) * 1000;
        if (!fill(store, next, next + 999))
            return 1;
        const double t = client.get(QStringLiteral("/api/summary"));
        if (t < 0)
            return 1;
        afterNew.push_back(t);
    }
    report("GET /api/summary after 1,000 new reports", afterNew);
    return 0;
}
