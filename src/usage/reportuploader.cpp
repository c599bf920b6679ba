#include "usage/reportuploader.h"

#include "platform/log.h"
#include "usage/sendit.h"

#include <QSslCertificate>
#include <QSslSocket>

namespace ardevo {

ReportUploader::ReportUploader(UsageSettings settings) : m_settings(std::move(settings))
{
    if (!isConfigured())
        qCWarning(diag) << "usage upload: no receiver host configured; reports wait in the outbox";
}

void ReportUploader::prepareNetwork()
{
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_settings.extraCaFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(m_settings.extraCaFile, QSsl::Pem);
        if (extra.isEmpty())
            qCWarning(diag) << "usage upload: no certificate in" << m_settings.extraCaFile;
        else
            m_tls->addCaCertificates(extra);
    }
    m_nam = std::make_unique<QNetworkAccessManager>();
}

Sendit *ReportUploader::send(const QString &scoreData, const QString &ucode, const QString &reportId,
                             QObject *parent)
{
    if (!isConfigured())
        return nullptr;
    if (!m_nam)
        prepareNetwork();
    return new Sendit(*m_nam, m_settings, *m_tls, scoreData, ucode, reportId, parent);
}

} // namespace ardevo
