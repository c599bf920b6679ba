#pragma once
#include "usage/usagesettings.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>

namespace ardevo {

class Sendit;

// Holds what every report shares: the settings, one network access manager
// and the TLS configuration (system CAs plus the optional private CA).
class ReportUploader {
public:
    explicit ReportUploader(UsageSettings settings);

    bool isConfigured() const { return !m_settings.host.isEmpty(); }
    // Starts one report; nullptr when no receiver is configured.
    Sendit *send(const QString &scoreData, const QString &ucode, const QString &reportId,
                 QObject *parent);

private:
    UsageSettings m_settings;
    QNetworkAccessManager m_nam;
    QSslConfiguration m_tls;
};

} // namespace ardevo
