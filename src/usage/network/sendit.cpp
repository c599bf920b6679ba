/*
 * Sends one usage report as a form POST and turns the reply into a single verdict. The constructor
 * builds the URL, request and body and posts at once; control comes back through the event loop to
 * answered(), which works out success and the retry delay before it emits finished(). m_reply is
 * set only while the request is open, and the destructor uses it to tell whether there is
 * something to abort.
 */
#include "usage/network/sendit.h"

#include "core/log.h"
#include "core/usagewire.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace ardevo {

namespace {
void addField(QByteArray &body, const char *name, const QString &value)
{
    if (!body.isEmpty())
        body += '&';
    body += name;
    body += '=';
    // Encoding keeps separators inside a value from splitting the form: a&b=c goes out as
    // a%26b%3Dc.
    body += QUrl::toPercentEncoding(value);
}
} // namespace

QByteArray Sendit::formBody(const UsageSettings &settings, const QString &scoreData, const QString &ucode,
                            const QString &reportId)
{
    QByteArray body;
    addField(body, "servername", settings.servername);
    addField(body, "username", settings.username);
    addField(body, "pwd", settings.password);
    addField(body, "db", settings.db);
    addField(body, "scoreData", scoreData);
    addField(body, "Ucode", ucode);
    if (!reportId.isEmpty())
        addField(body, "reportId", reportId);
    return body;
}

Sendit::Sendit(QNetworkAccessManager &nam, const UsageSettings &settings, const QSslConfiguration &tls,
               const QString &scoreData, const QString &ucode, const QString &reportId, QObject *parent)
    : QObject(parent)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(settings.host);
    url.setPort(settings.port);
    url.setPath(QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size())));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setSslConfiguration(tls);
    // A redirect would carry the account to wherever it points; the receiver
    // never redirects, so any 3xx counts as a failed delivery.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(settings.timeoutMs);

    m_reply = nam.post(request, formBody(settings, scoreData, ucode, reportId));
    connect(m_reply, &QNetworkReply::finished, this, &Sendit::answered);
}

Sendit::~Sendit()
{
    if (m_reply) {
        // abort() emits finished at once, so the disconnect must come first or answered() would
        // run on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Sendit::answered()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects are not followed, so a 302 can arrive without a network error; the status range is
    // what rejects it. With no HTTP answer the status is 0.
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!accepted) {
        // Host and status only: the request body holds the account.
        qCWarning(diag).nospace() << "usage report not delivered to " << reply->url().host() << ": status "
                                  << status << ", " << reply->errorString();
    }
    // A value of 120 gives 120, a date 90 seconds ahead gives 90 and a past date 0; a missing,
    // negative or unreadable value leaves -1.
    const QByteArray retry = reply->rawHeader("Retry-After").trimmed();
    bool seconds = false;
    const int after = retry.toInt(&seconds);
    if (seconds && after >= 0)
        m_retryAfter = after;
    else if (const QDateTime when = QDateTime::fromString(QString::fromLatin1(retry), Qt::RFC2822Date);
             when.isValid())
        m_retryAfter = int(qMax<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when)));
    if (reply->isOpen())
        reply->readAll(); // the receiver's text is not used
    reply->deleteLater();
    // Emitted last, because the receiver reads the retry delay from this object.
    emit finished(accepted, status);
}

} // namespace ardevo
