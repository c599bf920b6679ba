#include "dashboard.h"

#include "loginguard.h"
#include "receiverlog.h"
#include "reportstore.h"
#include "usagesummary.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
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
    QByteArray chartCode;
    if (chart.open(QIODevice::ReadOnly))
        chartCode = chart.readAll();
    else
        qCWarning(receiverLog).noquote() << "dashboard charts are off: cannot read" << config.chartLibraryFile
                                         << "(install libjs-chart.js or set dashboard/chartLibrary)";
    serveFile("/dashboard/chart.js", "text/javascript; charset=utf-8", chartCode);

    guarded("/api/summary",
            [this](const HttpRequest &request, HttpReply reply) { summary(request, std::move(reply)); });
    guarded("/dashboard/reports.csv",
            [this](const HttpRequest &, HttpReply reply) { csv(std::move(reply)); });

    m_worker = std::thread([this] { run(); });
}

Dashboard::~Dashboard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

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
            if (check == Account::Check::Busy) {
                HttpResponse r = secured(HttpResponse::text(503, "busy, try again\n"));
                r.headers.emplace_back("Retry-After", "1");
                return reply(std::move(r));
            }
            if (check != Account::Check::Match) {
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
    auto shared = std::make_shared<const std::string>(body.toStdString());
    guarded(std::move(path),
            [shared, contentType = std::move(contentType)](const HttpRequest &, HttpReply reply) {
                if (shared->empty())
                    return reply(secured(HttpResponse::text(404, "not installed\n")));
                HttpResponse r = HttpResponse::text(200, *shared);
                r.contentType = contentType;
                reply(secured(std::move(r), "no-cache"));
            });
}

void Dashboard::summary(const HttpRequest &request, HttpReply reply)
{
    const auto q = request.target.find('?');
    const std::string_view query =
        q == std::string::npos ? std::string_view() : std::string_view(request.target).substr(q + 1);
    QString why;
    const auto range = parseSummaryRange(query, &why);
    if (!range)
        return reply(jsonError(400, why));
    post([range = *range, reply = std::move(reply)](UsageSummary *summary) {
        if (!summary)
            return reply(jsonError(503, QStringLiteral("the report database is out of reach")));
        QString why;
        const auto result = summary->compute(range, QDateTime::currentDateTimeUtc(), &why);
        if (!result) {
            qCWarning(receiverLog).noquote() << "usage summary failed:" << why;
            return reply(jsonError(500, QStringLiteral("the summary could not be made")));
        }
        reply(json(200, *result));
    });
}

void Dashboard::csv(HttpReply reply)
{
    post([this, reply = std::move(reply)](UsageSummary *) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString why;
        if (!m_store.exportCsv(out, &why))
            return reply(secured(HttpResponse::text(503, "the reports cannot be read now\n")));
        HttpResponse r = HttpResponse::text(200, out.data().toStdString());
        r.contentType = "text/csv; charset=utf-8";
        r.headers.emplace_back("Content-Disposition", "attachment; filename=\"ardevo-informes.csv\"");
        reply(secured(std::move(r)));
    });
}

void Dashboard::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Dashboard::run()
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("ardevo-dashboard-%1").arg(++serial);
    const bool postgres = m_config.dbDriver == QLatin1String("QPSQL");
    {
        QSqlDatabase handle = ReportStore::addConnection(m_config, name);
        std::unique_ptr<UsageSummary> summary;
        auto reachable = [&]() -> UsageSummary * {
            if (summary && postgres) {
                QSqlQuery ping(handle);
                if (!ping.exec(QStringLiteral("SELECT 1"))) {
                    summary.reset();
                    handle.close();
                }
            }
            if (summary)
                return summary.get();
            QString why;
            if (!handle.open()) {
                qCWarning(receiverLog).noquote()
                    << "dashboard cannot open the report database:" << handle.lastError().text();
                return nullptr;
            }
            auto fresh = std::make_unique<UsageSummary>(handle, postgres, UsagePeriods(zoneOf(m_config)));
            if (!fresh->prepare(&why)) {
                qCWarning(receiverLog).noquote() << "dashboard cannot prepare its summary:" << why;
                handle.close();
                return nullptr;
            }
            summary = std::move(fresh);
            return summary.get();
        };
        // Fold in what is already stored now rather than on the first visit.
        post([](UsageSummary *s) {
            QString why;
            if (s && !s->compute({}, QDateTime::currentDateTimeUtc(), &why))
                qCWarning(receiverLog).noquote() << "usage summary failed:" << why;
        });
        for (;;) {
            std::deque<Job> jobs;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    break;
                jobs.swap(m_jobs);
            }
            for (Job &job : jobs)
                job(reachable());
        }
        summary.reset();
        handle.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace ardevo
