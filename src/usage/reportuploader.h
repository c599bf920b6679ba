#pragma once
#include "usage/usagesettings.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <memory>
#include <optional>

namespace ardevo {

class Sendit;

// Holds what every report shares: the settings, one network access manager
// and the TLS configuration (system CAs plus the optional private CA). The
// network and TLS set-up waits for the first report that is due: a report
// goes once in fifteen days, and start-up should not pay for it.
class ReportUploader {
public:
    explicit ReportUploader(UsageSettings settings);

    bool isConfigured() const { return !m_settings.host.isEmpty(); }
    // Starts one report; nullptr when no receiver is configured.
    Sendit *send(const QString &scoreData, const QString &ucode, const QString &reportId, QObject *parent);

    // Whether the TLS configuration has been made (it is made by the first send()).
    bool isNetworkReady() const { return m_nam != nullptr; }

private:
    void prepareNetwork();

    UsageSettings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    // Made with the network: even an empty configuration loads the TLS backend.
    std::optional<QSslConfiguration> m_tls;
};

} // namespace ardevo
