#pragma once
// A TLS client that writes exactly the bytes it is given, for requests no
// well-behaved HTTP library would send. Every wait is bounded.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QSslSocket>
#include <memory>

namespace ardevo::test {

struct RawAnswer {
    int status = -1;                      // -1: no answer before the connection ended or the wait ran out
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

class RawClient {
public:
    // Trusts only caFile; connects from source when it is given.
    RawClient(quint16 port, const QString &caFile, const QHostAddress &source = {});

    // before is written in the clear ahead of the TLS handshake (a PROXY
    // header, as a balancer sends it).
    bool connect(int timeoutMs = 10000, const QByteArray &before = {});
    void send(const QByteArray &bytes);
    RawAnswer read(int timeoutMs = 10000);
    // True when the server closes the connection within the wait.
    bool closedByServer(int timeoutMs = 10000);
    QSslSocket &socket() { return *m_socket; }

private:
    quint16 m_port;
    QHostAddress m_source;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_pending;
};

// A report the test receiver takes, as the request's body.
QByteArray goodReportBody(const QString &reportId = {}, int firstScore = 4);
// The same from another installation.
QByteArray reportBodyFrom(const QByteArray &ucode, const QString &reportId = {});
// A whole POST request for the report path.
QByteArray reportRequest(const QByteArray &body, const QByteArray &extraHeaders = {},
                         const QByteArray &version = "HTTP/1.1");

} // namespace ardevo::test
