#include "receiverserver.h"

#include "reportstore.h"
#include "usage/sections.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>

namespace ardevo {

Q_LOGGING_CATEGORY(receiverLog, "ardevo.receiver")

namespace {

QSslKey readKey(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = f.readAll();
    for (QSsl::KeyAlgorithm alg : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, alg, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

QByteArray header(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

} // namespace

ReceiverServer::ReceiverServer(const ReceiverConfig &config, ReportStore &store, QObject *parent)
    : QObject(parent), m_config(config), m_store(store),
      m_validator(config.accountUser, config.accountPassword, config.maxBodyBytes)
{
    const QString path = QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size()));
    m_http.route(path, QHttpServerRequest::Method::Post,
                 [this](const QHttpServerRequest &request) { return handle(request); });
}

quint16 ReceiverServer::listen(QString *error)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_config.certificateFile, QSsl::Pem);
    const QSslKey key = readKey(m_config.keyFile);
    if (certs.isEmpty() || key.isNull()) {
        if (error)
            *error = QStringLiteral("cannot read the TLS certificate or key");
        return 0;
    }
    m_http.sslSetup(certs.first(), key);
    const quint16 port = m_http.listen(m_config.listenAddress, m_config.port);
    if (port == 0 && error)
        *error = QStringLiteral("cannot listen on %1:%2").arg(m_config.listenAddress.toString()).arg(m_config.port);
    return port;
}

QHttpServerResponse ReceiverServer::handle(const QHttpServerRequest &request)
{
    using Status = QHttpServerResponse::StatusCode;
    // The router reads its path as a pattern; only the exact path is ours.
    if (request.url().path() != QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size())))
        return QHttpServerResponse(Status::NotFound);

    // The body is already in memory here; the declared length is checked too
    // so an oversized request is refused even if it was cut short.
    const qlonglong declared = header(request, "Content-Length").toLongLong();
    ReportValidator::Verdict v = declared > m_config.maxBodyBytes
        ? ReportValidator::Verdict{413, QStringLiteral("declared length over the limit"), {}}
        : m_validator.check(header(request, "Content-Type"), request.body());

    if (v.status == 200) {
        switch (m_store.add(v.report, QDateTime::currentDateTimeUtc())) {
        case ReportStore::Result::Stored:
            emit reportStored(v.report.ucode);
            return QHttpServerResponse("text/plain", "stored\n");
        case ReportStore::Result::Repeat:
            // Already filed: the sender only needs to hear that it may forget it.
            return QHttpServerResponse("text/plain", "already stored\n");
        case ReportStore::Result::Failed:
            v.status = 500;
            v.reason = QStringLiteral("store failed");
            break;
        }
    }
    qCInfo(receiverLog).nospace() << "refused report from " << request.remoteAddress().toString()
                                  << ": " << v.status << " " << v.reason;
    emit requestRefused(v.status, v.reason);
    return QHttpServerResponse(static_cast<Status>(v.status));
}

} // namespace ardevo
