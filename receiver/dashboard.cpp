/*
 * Serves the usage page with its script, style and chart library, a JSON summary and a CSV
 * download, all behind one login check. The constructor reads the files once and registers the
 * routes; a request must then pass the wait imposed after refused logins, the check that it
 * carries credentials and the account check before its handler runs. The summary comes from the
 * kept counts and the CSV from the export lane, both through callbacks that hold the reply until
 * there is an answer. The routes keep a pointer to the dashboard, so it must outlive their use.
 */
#include "dashboard.h"

#include "csvexport.h"
#include "keptcounts.h"
#include "loginguard.h"
#include "receiverlog.h"
#include "reportstore.h"
#include "usagesummary.h"

#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <memory>

namespace ardevo {

namespace {

// Every dashboard answer, the refusals too: nothing outside the receiver may
// run, style or frame the page, and nothing is guessed from its content.
HttpResponse secured(HttpResponse r, const char *cache = "no-store")
{
    r.headers.emplace_back("Content-Security-Policy", std::string(Dashboard::kContentSecurityPolicy));
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    r.headers.emplace_back("Cache-Control", cache);
    return r;
}

HttpResponse json(int status, const QJsonObject &body)
{
    HttpResponse r =
        HttpResponse::text(status, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
    r.contentType = "application/json";
    return secured(std::move(r));
}

HttpResponse jsonError(int status, const QString &why)
{
    return json(status, QJsonObject{{QStringLiteral("error"), why}});
}

// A resource that cannot be opened gives an empty array, which serveFile turns into a 404 on that
// path.
QByteArray resource(const QString &name)
{
    QFile f(QStringLiteral(":/dashboard/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QTimeZone zoneOf(const ReceiverConfig &c)
{
    return c.dashboardTimeZone.isEmpty() ? QTimeZone::systemTimeZone()
                                         : QTimeZone(c.dashboardTimeZone.toUtf8());
}

} // namespace

// The account gets half the configured threads as its last argument, but at least one: 8 threads
// give 4, and 1 gives 1. An empty hash setting is passed as no hash at all rather than being
// parsed.
Dashboard::Dashboard(const ReceiverConfig &config, ReportStore &store, HttpServer &http, LoginGuard &logins,
                     CountRefusal countRefusal)
    : m_config(config), m_store(store), m_http(http), m_logins(logins),
      m_countRefusal(std::move(countRefusal)),
      m_account(config.dashboardUser, config.dashboardPassword,
                config.dashboardPasswordHash.isEmpty() ? std::nullopt
                                                       : PasswordHash::parse(config.dashboardPasswordHash),
                std::max(1, config.threads / 2))
{
    serveFile("/dashboard", "text/html; charset=utf-8", resource(QStringLiteral("index.html")));
    serveFile("/dashboard/dashboard.js", "text/javascript; charset=utf-8",
              resource(QStringLiteral("dashboard.js")));
    serveFile("/dashboard/dashboard.css", "text/css; charset=utf-8",
              resource(QStringLiteral("dashboard.css")));

    // The chart library is the system's own copy, served from here so the
    // page needs no other address and works without the internet.
    QFile chart(config.chartLibraryFile);
    // Left empty when the library cannot be read. The route is still added and answers 404, so the
    // rest of the dashboard keeps working.
    QByteArray chartCode;
    if (chart.open(QIODevice::ReadOnly))
        chartCode = chart.readAll();
    else
        qCWarning(receiverLog).noquote() << "dashboard charts are off: cannot read" << config.chartLibraryFile
                                         << "(install libjs-chart.js or set dashboard/chartLibrary)";
    serveFile("/dashboard/chart.js", "text/javascript; charset=utf-8", chartCode);

    // These handlers use m_kept, which is made only at the end of this constructor, so no request
    // may arrive before the constructor has returned.
    guarded("/api/summary",
            [this](const HttpRequest &request, HttpReply reply) { summary(request, std::move(reply)); });
    guarded("/dashboard/reports.csv",
            [this](const HttpRequest &, HttpReply reply) { csv(std::move(reply)); });

    // Counting starts now rather than on the first visit.
    // Smaller steps on SQLite, where reports are written between them.
    m_kept = std::make_unique<KeptCounts>(store, UsagePeriods(zoneOf(config)), store.postgres() ? 50000 : 10000);
}

// Defined here because destroying the unique_ptr needs the full KeptCounts type, which the header
// only declares.
Dashboard::~Dashboard() = default;

// Wraps handler in the login check and registers it for GET. The handler sees a request only after
// a match; the other outcomes are answered here.
void Dashboard::guarded(std::string path, std::function<void(const HttpRequest &, HttpReply)> handler)
{
    m_http.route(
        "GET", std::move(path),
        [this, handler = std::move(handler)](const HttpRequest &request, HttpReply reply) {
            const std::string &address = request.remoteAddress;
            const auto login = request.basicCredentials();
            // Limited per user name at the address, so that one person's
            // wrong password does not lock out the others behind the same
            // address.
            const std::string user = login ? login->first.substr(0, 64) : std::string();
            // Asked before the password is checked, so a login that must wait costs no account
            // check. Only this key and the log line use the name cut to 64 bytes, which keeps both
            // short; the account check gets the whole name. A request without a login is looked up
            // under an empty name.
            if (const int wait = m_logins.retryAfter(address, "user " + user); wait > 0) {
                HttpResponse r = secured(HttpResponse::text(429, "too many refused logins\n"));
                r.headers.emplace_back("Retry-After", std::to_string(wait));
                return reply(std::move(r));
            }
            if (!login) {
                // A browser's first request never has one: counted for the
                // periodic line, not a refused login. So is one that is not
                // well-formed (not strict base64, control characters).
                m_countRefusal(401, QStringLiteral("dashboard login missing"));
                qCDebug(receiverLog).nospace() << "dashboard login asked of " << address.c_str();
                return reply(secured(HttpResponse::basicChallenge(kRealm)));
            }
            const Account::Check check = m_account.check(QByteArray::fromStdString(login->first),
                                                         QByteArray::fromStdString(login->second));
            // Busy says nothing about the password, so it is not counted against the user; the
            // client is asked to try again after a second.
            if (check == Account::Check::Busy) {
                HttpResponse r = secured(HttpResponse::text(503, "busy, try again\n"));
                r.headers.emplace_back("Retry-After", "1");
                return reply(std::move(r));
            }
            if (check != Account::Check::Match) {
                // The key must be built just as in the retryAfter call above, or refusals would be
                // counted under one name and looked up under another.
                m_logins.refused(address, "user " + user);
                qCInfo(receiverLog).nospace()
                    << "refused dashboard login from " << address.c_str() << " as user "
                    << QString::fromUtf8(user.data(), qsizetype(user.size()));
                return reply(secured(HttpResponse::basicChallenge(kRealm)));
            }
            handler(request, std::move(reply));
        });
}

void Dashboard::serveFile(std::string path, std::string contentType, QByteArray body)
{
    // The handler is stored in a std::function, which must be copyable; sharing the body lets
    // copies of the handler hold the same string.
    auto shared = std::make_shared<const std::string>(body.toStdString());
    guarded(std::move(path),
            [shared, contentType = std::move(contentType)](const HttpRequest &, HttpReply reply) {
                if (shared->empty())
                    return reply(secured(HttpResponse::text(404, "not installed\n")));
                HttpResponse r = HttpResponse::text(200, *shared);
                r.contentType = contentType;
                // A browser may store these files but has to ask again before using them, while
                // the other answers keep the default of not being stored at all.
                reply(secured(std::move(r), "no-cache"));
            });
}

void Dashboard::summary(const HttpRequest &request, HttpReply reply)
{
    const auto q = request.target.find('?');
    // A view into request.target, so it is parsed before this method returns and is not passed on
    // to the callback. A target of /api/summary?a=1 gives a=1; one without a question mark gives
    // an empty query.
    const std::string_view query =
        q == std::string::npos ? std::string_view() : std::string_view(request.target).substr(q + 1);
    QString why;
    const auto range = parseSummaryRange(query, &why);
    if (!range)
        return reply(jsonError(400, why));
    // The callback owns the reply, so it can answer after this method has returned. A result gives
    // 200. Without one, the flag separates a database out of reach (503, worth retrying in 2
    // seconds) from a summary that failed (500).
    m_kept->summary(*range, QDateTime::currentDateTimeUtc(),
                    [reply = std::move(reply)](std::optional<QJsonObject> result, bool unavailable) {
                        if (result)
                            return reply(json(200, *result));
                        if (!unavailable)
                            return reply(jsonError(500, QStringLiteral("the summary could not be made")));
                        HttpResponse r = jsonError(503, QStringLiteral("the report database is out of reach"));
                        r.headers.emplace_back("Retry-After", "2");
                        reply(std::move(r));
                    });
}

void Dashboard::csv(HttpReply reply)
{
    // The export goes out a piece at a time as the client takes it, read
    // on the export lane: memory holds one piece, and no writer waits.
    auto csv = std::make_shared<CsvExport>(m_config.sections);
    DbLane *lane = &m_store.lane(ReportStore::Lane::Export);
    // Checked before the answer begins: once the 200 has gone out, a failure can only break off
    // the stream, not change the status.
    if (lane->down()) {
        HttpResponse r = secured(HttpResponse::text(503, "the reports cannot be read now\n"));
        r.headers.emplace_back("Retry-After", std::to_string(lane->retryAfterSecs()));
        return reply(std::move(r));
    }
    HttpResponse r = HttpResponse::text(200, {});
    r.contentType = "text/csv; charset=utf-8";
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"ardevo-informes.csv\"");
    // Each request for a piece posts one job, so other jobs on the lane can run between pieces.
    // The shared CsvExport carries the position from one job to the next, and the captured
    // pointers keep it alive until the stream is dropped. The lane is held by plain pointer and
    // must outlive the stream.
    r.stream = [csv, lane](BodyPiece give) {
        lane->post([csv, give = std::move(give)](QSqlDatabase *db) {
            QByteArray piece;
            bool done = false;
            QString why;
            // A job gets no database while the lane is down or stopping. That is tested first, so
            // next() is not called then and the log names its own reason instead of the empty one.
            if (!db || !csv->next(*db, &piece, &done, &why)) {
                qCWarning(receiverLog).noquote()
                    << "CSV export broken off:" << (db ? why : QStringLiteral("the report database is out of reach"));
                return give(false, {});
            }
            // The end is passed on as a success with an empty piece.
            give(true, done ? std::string() : piece.toStdString());
        });
    };
    reply(secured(std::move(r)));
}

} // namespace ardevo
