/*
 * Answers report uploads over HTTPS and keeps count of what it turns away. A request goes through
 * handleReport(): the validator judges it with the login guard's help, an accepted report goes to
 * the store, and the store's callback sends the reply later. Refusals gather in m_refusals, the
 * login guard and the HTTP server until logRefusals() writes them as one line. m_mutex guards
 * m_refusals and m_inStore, the number of reports the store still has to answer. The store must
 * outlive the server, because the destructor waits for that number to reach zero.
 */
#include "receiverserver.h"

#include "dashboard.h"
#include "receiverlog.h"
#include "reportstore.h"
#include "core/usagewire.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace ardevo {

// Line-by-line refusals are debug, off unless asked for
// (QT_LOGGING_RULES="ardevo.receiver.debug=true"); the counts are info.
Q_LOGGING_CATEGORY(receiverLog, "ardevo.receiver", QtInfoMsg)

namespace {

// Counts and sizes turn unsigned here, so the configuration must hold none below zero: -1 would
// become an enormous limit.
HttpLimits limitsOf(const ReceiverConfig &c)
{
    HttpLimits l;
    l.handshakeTimeout = c.handshakeTimeout;
    l.headerTimeout = c.headerTimeout;
    l.bodyTimeout = c.bodyTimeout;
    l.idleTimeout = c.idleTimeout;
    l.maxConnections = std::size_t(c.maxConnections);
    l.maxConnectionsPerAddress = std::size_t(c.maxConnectionsPerAddress);
    l.maxBodyBytes = std::size_t(c.maxBodyBytes);
    l.threads = c.threads;
    // Behind a balancer, floods and memory.
    for (const QString &b : c.balancers)
        l.balancers.push_back(b.toStdString());
    l.memoryBudget = std::size_t(c.memoryBudgetBytes);
    return l;
}

HttpResponse withRetryAfter(int status, std::string body, int seconds)
{
    HttpResponse r = HttpResponse::text(status, std::move(body));
    r.headers.emplace_back("Retry-After", std::to_string(seconds));
    return r;
}

} // namespace

// The store is kept by reference. The validator's last argument is half the threads but at least
// one: 4 threads give 2, 1 gives 1. m_dashboard is declared last and so destroyed first, before
// the m_http and m_logins it was given.
ReceiverServer::ReceiverServer(const ReceiverConfig &config, ReportStore &store)
    : m_config(config), m_store(store),
      m_validator(config.accountUser, config.accountPassword, config.maxBodyBytes, config.sections,
                  config.accountPasswordHash.isEmpty() ? std::nullopt
                                                       : PasswordHash::parse(config.accountPasswordHash),
                  std::max(1, config.threads / 2)),
      m_logins(config.loginBurst, config.loginBurstPerAddress, config.loginRefill), m_http(limitsOf(config))
{
    m_http.route("POST", std::string(kReportPath), [this](const HttpRequest &request, HttpReply reply) {
        handleReport(request, std::move(reply));
    });
    m_http.every(config.logPeriod, [this] { logRefusals(); });
    // The dashboard shares the login guard and the refusal counts with the report path, so its
    // refusals appear in the same log line.
    if (config.dashboardEnabled())
        m_dashboard = std::make_unique<Dashboard>(
            config, store, m_http, m_logins,
            [this](int status, const QString &reason) { countRefusal(status, reason); });
}

ReceiverServer::~ReceiverServer()
{
    // No new requests after this; answers still owed are dropped, but the
    // store calls back into this object and must not find it gone.
    m_http.stop();
    // Each accepted report lowers m_inStore at the end of its callback, so zero means no callback
    // will touch this object again.
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return m_inStore == 0; });
    // logRefusals() takes m_mutex itself, so the lock must be gone first. This last call logs the
    // refusals of the unfinished period.
    lock.unlock();
    logRefusals();
}

// The balancer note is logged only once the port is open; error may be null.
quint16 ReceiverServer::listen(QString *error)
{
    std::string why;
    const quint16 port =
        m_http.listen(m_config.listenAddress.toString().toStdString(), m_config.port,
                      m_config.certificateFile.toStdString(), m_config.keyFile.toStdString(), &why);
    if (port == 0 && error)
        *error = QString::fromStdString(why);
    if (port != 0)
        logBalancers();
    return port;
}

void ReceiverServer::logBalancers() const
{
    if (m_config.balancers.isEmpty())
        qCInfo(receiverLog).noquote()
            << "clients are taken to connect directly (no balancer/addresses): behind a load balancer every "
               "client has the balancer's address, so they all share maxConnectionsPerAddress and the "
               "per-address login limit (loginBurstPerAddress); have the balancer send the PROXY protocol "
               "and list it in balancer/addresses";
    else
        qCInfo(receiverLog).noquote() << "connections from" << m_config.balancers.join(QStringLiteral(", "))
                                      << "must open with a PROXY header; the client's address is taken from it";
}

// The key joins status and reason, as in "503 store unavailable", so equal refusals share one
// counter. Store callbacks call this as well as request handlers, hence the lock.
void ReceiverServer::countRefusal(int status, const QString &reason)
{
    std::lock_guard lock(m_mutex);
    ++m_refusals[QStringLiteral("%1 %2").arg(status).arg(reason)];
}

void ReceiverServer::logRefusals()
{
    const LoginGuard::Summary logins = m_logins.takeSummary();
    const HttpServer::Counts connections = m_http.takeCounts();
    QMap<QString, quint64> others;
    {
        std::lock_guard lock(m_mutex);
        // Swapping with an empty map takes the counts and starts the next period in one step, and
        // the text is built without holding up requests.
        others.swap(m_refusals);
    }
    if (logins.refused == 0 && logins.limited == 0 && others.isEmpty() && connections.refusedAtCap == 0 &&
        connections.timedOut == 0 && connections.madeRoom == 0 && connections.badProxy == 0 &&
        connections.overBudget == 0 && connections.allocFailures == 0)
        return;
    QStringList parts;
    if (connections.refusedAtCap)
        parts << QStringLiteral("%1 connections closed on arrival, the connection cap being reached")
                     .arg(connections.refusedAtCap);
    if (connections.timedOut)
        parts << QStringLiteral("%1 connections closed for a stalled handshake, header or body")
                     .arg(connections.timedOut);
    if (connections.madeRoom)
        parts << QStringLiteral("%1 connections closed before their request to make room, the table being full")
                     .arg(connections.madeRoom);
    if (connections.badProxy)
        parts << QStringLiteral("%1 connections from a balancer without a valid PROXY header")
                     .arg(connections.badProxy);
    if (connections.overBudget)
        parts << QStringLiteral("%1 requests answered 503, the memory budget being spent").arg(connections.overBudget);
    if (connections.allocFailures)
        parts << QStringLiteral("%1 connections lost to a failed allocation").arg(connections.allocFailures);
    if (logins.refused || logins.limited)
        parts << QStringLiteral("%1 refused logins and %2 answered 429 (from %3 addresses)")
                     .arg(logins.refused)
                     .arg(logins.limited)
                     .arg(logins.addresses);
    // The map is sorted by its text, so the entries come in order of status.
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    qCInfo(receiverLog).noquote() << "refused requests in the last period:"
                                  << parts.join(QStringLiteral("; "));
}

void ReceiverServer::handleReport(const HttpRequest &request, HttpReply reply)
{
    const std::string &address = request.remoteAddress;
    // The guard must see the same key when asked for the wait and when told of a refusal, so both
    // build it here.
    const auto installation = [](const QString &ucode) { return "Ucode " + ucode.toStdString(); };
    // The body is wrapped, not copied, so the request has to stay alive during the check. A
    // missing Content-Type is passed on as empty text.
    const ReportValidator::Verdict v = m_validator.check(
        QByteArray::fromStdString(request.header("Content-Type").value_or(std::string())),
        QByteArray::fromRawData(request.body.data(), qsizetype(request.body.size())),
        [&](const QString &ucode) { return m_logins.retryAfter(address, installation(ucode)); });
    // Not passed to countRefusal(): the log takes its number of 429 answers from the guard's
    // summary.
    if (v.status == 429)
        return reply(withRetryAfter(429, "too many refused logins\n", v.retryAfter));
    if (v.status == 503) {
        countRefusal(v.status, v.reason);
        return reply(withRetryAfter(503, "busy, send again later\n", 1));
    }
    if (v.status != 200) {
        // A 403 goes to the guard alone, whose summary already reports it; counting it here too
        // would show it twice.
        if (v.status == 403)
            m_logins.refused(address, installation(v.installation));
        else
            countRefusal(v.status, v.reason);
        qCDebug(receiverLog).nospace().noquote()
            << "refused report from " << address.c_str() << " (Ucode " << v.installation << "): " << v.status
            << " " << v.reason;
        // The sender gets only a general text; the exact reason goes to the debug log.
        return reply(
            HttpResponse::text(v.status, v.status == 403 ? "unknown account\n" : "malformed report\n"));
    }

    {
        // Raised before submit() because the callback may run at once and lower it. The lock ends
        // with this block for the same reason: the callback takes m_mutex too, and would deadlock
        // if submit() were called under it.
        std::lock_guard lock(m_mutex);
        ++m_inStore;
    }
    const QString reportId = v.report.reportId;
    // The callback may run after the request is gone, so it owns the reply and its own copies of
    // the address and the report id.
    m_store.submit(
        v.report, QDateTime::currentDateTimeUtc(),
        [this, reply = std::move(reply), address, reportId](ReportStore::Result result) {
            switch (result) {
            case ReportStore::Result::Stored: reply(HttpResponse::text(200, "stored\n")); break;
            case ReportStore::Result::Repeat:
                // Already filed: the sender only needs to hear that it may forget it.
                reply(HttpResponse::text(200, "already stored\n"));
                break;
            case ReportStore::Result::Conflict:
                // Logged at once with the report's id instead of being counted for the period.
                qCWarning(receiverLog).nospace().noquote()
                    << "report " << reportId << " from " << address.c_str()
                    << " differs from the one already stored under that reportId; answered 409";
                reply(HttpResponse::text(409, "another report is stored under this reportId\n"));
                break;
            case ReportStore::Result::Unavailable:
                countRefusal(503, QStringLiteral("store unavailable"));
                reply(withRetryAfter(503, "store unavailable, send again later\n", m_store.retryAfterSecs()));
                break;
            case ReportStore::Result::Failed:
                countRefusal(500, QStringLiteral("store failed"));
                reply(HttpResponse::text(500, "store failed\n"));
                break;
            }
            // Must stay the last thing the callback does: at zero the destructor may go on and
            // free this object. Notifying under the lock keeps m_settled alive until the call is
            // over.
            std::lock_guard lock(m_mutex);
            if (--m_inStore == 0)
                m_settled.notify_all();
        });
}

} // namespace ardevo
