#pragma once
#include "usage/usagesettings.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

class QNetworkAccessManager;
class QNetworkReply;

namespace ardevo {

// One usage report in flight: a form POST over HTTPS that starts when the
// object is made and reports its outcome once through finished(). Nothing
// here waits; the reply arrives as an event on the caller's thread.
class Sendit : public QObject {
    Q_OBJECT
public:
    Sendit(QNetworkAccessManager &nam, const UsageSettings &settings, const QSslConfiguration &tls,
           const QString &scoreData, const QString &ucode, const QString &reportId,
           QObject *parent = nullptr);
    ~Sendit() override;

    // The body as sent. Every value is percent-encoded by hand because a
    // QUrlQuery would leave '+' alone, which a form decoder reads as a space.
    static QByteArray formBody(const UsageSettings &settings, const QString &scoreData, const QString &ucode,
                               const QString &reportId);

    // The receiver's Retry-After, in seconds from the answer; -1 when it gave none.
    int retryAfterSecs() const { return m_retryAfter; }

signals:
    // accepted: the receiver answered with a 2xx status.
    void finished(bool accepted, int httpStatus);

private:
    // The receiver answered, or the request failed.
    void answered();

    QPointer<QNetworkReply> m_reply;
    int m_retryAfter = -1;
};

} // namespace ardevo
