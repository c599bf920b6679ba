#pragma once
#include "usage/upload.h"
#include "usage/usagesettings.h"

#include <memory>

namespace ardevo {

// Holds what every report shares: the settings and one channel to the
// receiver (a network access manager and the TLS configuration: system CAs
// plus the optional private CA). The channel, and with it the network module,
// waits for the first report that is due: start-up should not pay for it.
class ReportUploader : public UploadChannel {
public:
    explicit ReportUploader(UsageSettings settings);
    ~ReportUploader() override;

    bool isConfigured() const { return !m_settings.host.isEmpty(); }
    // Starts one report (see UploadChannel::send); nullptr when no receiver is
    // configured or the network module cannot be loaded.
    QObject *send(const QString &scoreData, const QString &ucode, const QString &reportId, QObject *parent,
                  Done done) override;

    // Whether the channel has been made (it is made by the first send()).
    bool isNetworkReady() const { return m_channel != nullptr; }

private:
    UsageSettings m_settings;
    std::unique_ptr<UploadChannel> m_channel;
};

} // namespace ardevo
