/*
 * Sends raw bytes to a receiver over TLS, parses its answers, and builds the report requests that
 * the tests send. connect() comes first, with optional plain bytes ahead of the handshake; send()
 * and read() then take turns on the one socket. Bytes received past the end of an answer stay in
 * m_pending for the next read(), so one connection can carry many requests. The builders nest:
 * reportBodyFrom() alters what goodReportBody() returns, and reportRequest() wraps a body in HTTP.
 */
#include "core/usagewire.h"
#include "rawclient.h"

#include "core/sectioncatalogue.h"

#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace ardevo::test {

RawClient::RawClient(quint16 port, const QString &caFile, const QHostAddress &source)
    : m_port(port), m_source(source), m_socket(std::make_unique<QSslSocket>())
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(tls);
}

bool RawClient::connect(int timeoutMs, const QByteArray &before)
{
    // Port 0 lets the system pick the local port; just the source address is fixed.
    if (!m_source.isNull())
        m_socket->bind(m_source, 0);
    if (before.isEmpty()) {
        m_socket->connectToHostEncrypted(QStringLiteral("localhost"), m_port);
        return m_socket->waitForEncrypted(timeoutMs);
    }
    // One deadline covers the TCP connect and the handshake, so the two waits share timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    m_socket->connectToHost(QStringLiteral("localhost"), m_port);
    if (!m_socket->waitForConnected(int(deadline.remainingTime())))
        return false;
    m_socket->write(before);
    // The plain bytes have to leave ahead of the first TLS bytes, or the server would not find
    // them at the start of the stream.
    m_socket->flush();
    m_socket->startClientEncryption();
    return m_socket->waitForEncrypted(int(deadline.remainingTime()));
}

void RawClient::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
    // Ends when the buffer is empty, or when a wait of 2 seconds writes nothing.
    while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(2000)) {}
}

// The status is set last, so an answer cut short in its headers or body comes back as -1, even if
// some headers are filled in.
RawAnswer RawClient::read(int timeoutMs)
{
    RawAnswer a;
    const QDeadlineTimer deadline(timeoutMs);
    auto more = [&] {
        // Bytes already buffered are taken at once, since waitForReadyRead() would wait for new
        // ones.
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_pending += m_socket->readAll();
        return true;
    };
    qsizetype end = -1;
    while ((end = m_pending.indexOf("\r\n\r\n")) < 0)
        if (!more())
            return a;
    const QList<QByteArray> lines = m_pending.left(end).split('\n');
    m_pending.remove(0, end + 4);
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() < 2)
        return a;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            a.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    if (a.headers.value("transfer-encoding").toLower() == "chunked") {
        for (;;) {
            qsizetype line = -1;
            while ((line = m_pending.indexOf("\r\n")) < 0)
                if (!more())
                    return a;
            bool ok = false;
            const qsizetype size = m_pending.left(line).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok)
                return a;
            // A chunk is its size line, the data and a closing CRLF: for "5\r\nhello\r\n", line is
            // 1 and size 5, so 10 bytes must be there.
            while (m_pending.size() < line + 2 + size + 2)
                if (!more())
                    return a;
            a.body += m_pending.mid(line + 2, size);
            m_pending.remove(0, line + 2 + size + 2);
            if (size == 0)
                break;
        }
        a.status = statusLine[1].toInt();
        return a;
    }
    const qsizetype length = a.headers.value("content-length", "0").toLongLong();
    while (m_pending.size() < length)
        if (!more())
            return a;
    a.body = m_pending.left(length);
    m_pending.remove(0, length);
    a.status = statusLine[1].toInt();
    return a;
}

// Data that arrives during the wait goes to m_pending, where a later read() finds it.
bool RawClient::closedByServer(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (m_socket->waitForReadyRead(int(deadline.remainingTime())))
            m_pending += m_socket->readAll();
    }
    return m_socket->state() != QAbstractSocket::ConnectedState;
}

QByteArray goodReportBody(const QString &reportId, int firstScore)
{
    QByteArray json = "[";
    const SectionCatalogue &sections = SectionCatalogue::packaged();
    for (qsizetype i = 0; i < sections.size(); ++i)
        json += (i ? "," : "") + QByteArray("{\"score\":") + QByteArray::number(i == 0 ? firstScore : 0) +
                ",\"name\":\"" + sections.at(i).code.toLatin1() + "\"}";
    json += "]";
    // The password and the JSON are percent-encoded because characters such as & and = would
    // otherwise split the form fields.
    QByteArray body = "servername=localhost&username=fieldapp&pwd=" +
                      QUrl::toPercentEncoding(QStringLiteral("k7#Qw+9z&L=p")) +
                      "&db=usage&scoreData=" + QUrl::toPercentEncoding(QString::fromLatin1(json)) +
                      "&Ucode=a1B2cAA";
    if (!reportId.isEmpty())
        body += "&reportId=" + reportId.toLatin1();
    return body;
}

QByteArray reportBodyFrom(const QByteArray &ucode, const QString &reportId)
{
    // The match includes the field name, so a reportId that begins with the same code is left as
    // it is.
    return goodReportBody(reportId).replace("Ucode=a1B2cAA", "Ucode=" + ucode);
}

// Lines in extraHeaders must end in CRLF themselves, because the blank line that closes the
// headers follows directly.
QByteArray reportRequest(const QByteArray &body, const QByteArray &extraHeaders, const QByteArray &version)
{
    return "POST " + QByteArray(kReportPath.data(), qsizetype(kReportPath.size())) + " " + version +
           "\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

} // namespace ardevo::test
