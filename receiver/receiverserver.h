#pragma once
#include "httpserver.h"
#include "loginguard.h"
#include "receiverconfig.h"
#include "reportvalidator.h"

#include <QMap>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ardevo {

class Dashboard;
class ReportStore;

// Takes usage reports over HTTPS on the one report path and files the
// accepted ones in the store. Plain HTTP is never offered: the form carries
// the account password. Other pages are added through http() before
// listen(); HttpRequest::basicCredentials() reads their logins. With a
// dashboard account in the configuration the usage dashboard is one of them.
class ReceiverServer {
public:
    ReceiverServer(const ReceiverConfig &config, ReportStore &store);
    // Waits for the answers the store still owes, then closes everything.
    ~ReceiverServer();
    ReceiverServer(const ReceiverServer &) = delete;
    ReceiverServer &operator=(const ReceiverServer &) = delete;

    // The port listened on (the chosen one when the configuration says 0),
    // or 0 with *error set.
    quint16 listen(QString *error);

    HttpServer &http() { return m_http; }
    LoginGuard &logins() { return m_logins; }
    Dashboard *dashboard() { return m_dashboard.get(); }

    // Logs the refusals since the last call as counts, one line; nothing
    // when there were none. Runs once per configured period by itself.
    void logRefusals();

private:
    void handleReport(const HttpRequest &request, HttpReply reply);
    // What a balancer in front does to the limits, once at start.
    void logBalancers() const;
    void countRefusal(int status, const QString &reason);

    ReceiverConfig m_config;
    ReportStore &m_store;
    ReportValidator m_validator;
    LoginGuard m_logins;
    HttpServer m_http;

    std::mutex m_mutex;
    std::condition_variable m_settled;
    int m_inStore = 0;                 // reports handed to the store and not yet answered
    QMap<QString, quint64> m_refusals; // "status reason" -> count, this period
    std::unique_ptr<Dashboard> m_dashboard;
};

} // namespace ardevo
