#pragma once
#include "account.h"
#include "httpserver.h"
#include "receiverconfig.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace ardevo {

class KeptCounts;
class LoginGuard;
class ReportStore;

// The usage dashboard: a page and the summary it draws from, behind an
// account of its own (never the app's). The summary reads the kept counts
// (see KeptCounts) and the CSV export streams from a lane of its own, so
// the report path never waits for either.
class Dashboard {
public:
    // Counts a refusal for the receiver's periodic log line.
    using CountRefusal = std::function<void(int status, const QString &reason)>;

    // Adds its routes to http; call before http listens.
    Dashboard(const ReceiverConfig &config, ReportStore &store, HttpServer &http, LoginGuard &logins,
              CountRefusal countRefusal);
    ~Dashboard();
    Dashboard(const Dashboard &) = delete;
    Dashboard &operator=(const Dashboard &) = delete;

    KeptCounts &keptCounts() { return *m_kept; }

    static constexpr std::string_view kRealm = "Ardevo: uso";
    static constexpr std::string_view kContentSecurityPolicy =
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

private:
    // Runs handler once the request's login is the dashboard's; answers
    // 429 or 401 otherwise.
    void guarded(std::string path, std::function<void(const HttpRequest &, HttpReply)> handler);
    void serveFile(std::string path, std::string contentType, QByteArray body);
    void summary(const HttpRequest &request, HttpReply reply);
    void csv(HttpReply reply);

    ReceiverConfig m_config;
    ReportStore &m_store;
    HttpServer &m_http;
    LoginGuard &m_logins;
    CountRefusal m_countRefusal;
    Account m_account;
    std::unique_ptr<KeptCounts> m_kept;
};

} // namespace ardevo
