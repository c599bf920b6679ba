// The network module: the only code of the guide that links Qt Network.
// Loaded by ReportUploader when the first report is due.
#include "core/log.h"
#include "usage/network/sendit.h"
#include "usage/upload.h"

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace ardevo {
namespace {

class NetworkChannel final : public UploadChannel {
public:
    explicit NetworkChannel(const UsageSettings &settings) : m_settings(settings)
    {
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!m_settings.extraCaFile.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(m_settings.extraCaFile, QSsl::Pem);
            // An empty list means the file is missing or holds no readable PEM certificate;
            // reports then rely on the default CAs alone.
            if (extra.isEmpty())
                qCWarning(diag) << "usage upload: no certificate in" << m_settings.extraCaFile;
            else
                m_tls.addCaCertificates(extra);
        }
    }

    // The request starts inside the Sendit constructor, so the returned object is a report already
    // in flight; deleting it aborts the request.
    QObject *send(const QString &scoreData, const QString &ucode, const QString &reportId, QObject *parent,
                  Done done) override
    {
        auto *report = new Sendit(m_nam, m_settings, m_tls, scoreData, ucode, reportId, parent);
        // With the report as context, the connection dies with it, so done is not called for a
        // report deleted before its answer. Sendit stores the retry delay before it emits
        // finished.
        QObject::connect(report, &Sendit::finished, report,
                         [report, done = std::move(done)](bool accepted, int status) {
                             done(accepted, status, report->retryAfterSecs());
                         });
        return report;
    }

private:
    UsageSettings m_settings;
    QSslConfiguration m_tls;
    QNetworkAccessManager m_nam;
};

} // namespace
} // namespace ardevo

extern "C" Q_DECL_EXPORT ardevo::UploadChannel *ardevo_upload_channel(const ardevo::UsageSettings &settings)
{
    // The channel copies the settings, so the reference need not outlive this call.
    return new ardevo::NetworkChannel(settings);
}
