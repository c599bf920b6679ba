// The receiver's network side against what the open internet sends: silent
// and slow connections, ambiguous framing, oversized declarations, closing
// rules, the certificate chain, and refused logins.
#include "core/usagewire.h"
#include "httpserver.h"
#include "memorybudget.h"
#include "logcapture.h"
#include "loginguard.h"
#include "passwordhash.h"
#include "rawclient.h"
#include "receiverserver.h"
#include "reportstore.h"
#include "reportvalidator.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCipher>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace ardevo;
using namespace ardevo::test;
using namespace std::chrono_literals;

namespace {

QByteArray reportPath()
{
    return QByteArray(kReportPath.data(), qsizetype(kReportPath.size()));
}

// Runs the openssl tool found on the PATH. False covers a program that does not start, one that
// needs more than 30 seconds and a non-zero exit; its error output goes to the log, since the
// caller's QVERIFY shows only that it failed.
bool openssl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << "openssl" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

// A connection that has begun a TLS handshake (the first byte of a record)
// and says no more. One that sends nothing at all is not even handed to the
// receiver before its handshake time is over (TCP_DEFER_ACCEPT).
bool beginHandshake(QTcpSocket &s, quint16 port, const QHostAddress &from = {})
{
    if (!from.isNull())
        s.bind(from, 0);
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return false;
    s.write("\x16", 1);
    return s.waitForBytesWritten(5000) || s.bytesToWrite() == 0;
}

} // namespace

class TestReceiverHttp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostileRequests_data();
    void hostileRequests();
    void keptAliveCarriesTheNextReport();
    void stalledConnectionsAreClosed_data();
    void stalledConnectionsAreClosed();
    void connectionsBeyondTheCapAreRefusedAtOnce();
    void aFullTableMakesRoom();
    void theHeaviestAddressMakesRoom();
    void connectionsThatSendNothingStayWithTheKernel();
    void silentConnectionsWaitLessAsTheTableFills();
    void memoryBudgetAnswers503_data();
    void memoryBudgetAnswers503();
    void newConnectionsAnswerWithoutAStall_data();
    void newConnectionsAnswerWithoutAStall();
    void tls12OnlyWithForwardSecrecyAndAead_data();
    void tls12OnlyWithForwardSecrecyAndAead();
    void wholeChainIsServed();
    void tlsFilesThatCannotBeUsedAreNamed_data();
    void tlsFilesThatCannotBeUsedAreNamed();
    void refusedLoginsAreRateLimited();
    void oneInstallationLocksOutNoOther();
    void loginGuardRefillsWithTime();
    void hashedPassword();
    void slowHashChecksAreBounded();
    void extraPagesWithBasicLogin();
    void expectContinue();

private:
    quint16 start();
    void expectStallLogged(int expected);
    RawClient client(const QHostAddress &source = {});

    // Declared before the receiver so that it is destroyed after it: the receiver was given a path
    // inside this directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackReceiver> m_receiver;
};

// Qt Test calls this before each test function and again for each data row, so the stored count
// starts from a new directory and no changed setting reaches the next row.
void TestReceiverHttp::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_receiver = std::make_unique<LoopbackReceiver>(m_dir->path());
}

void TestReceiverHttp::cleanup()
{
    // The receiver goes first, while the directory it was given still exists.
    m_receiver.reset();
    m_dir.reset();
}

// Tests wrap this in QVERIFY, so a port of 0 counts as a failed start.
quint16 TestReceiverHttp::start()
{
    return m_receiver->start();
}

// Trusts just the certificate of this test's receiver. Without a source the system chooses the
// address, which the tests on limits per address use as the other, unaffected client.
RawClient TestReceiverHttp::client(const QHostAddress &source)
{
    return RawClient(m_receiver->port(), m_receiver->cert.certPath, source);
}

void TestReceiverHttp::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("stored");

    const QByteArray body = goodReportBody();
    const QByteArray head = "POST " + reportPath() +
                            " HTTP/1.1\r\nHost: localhost\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n";
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    const QByteArray chunked = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";

    QTest::newRow("as the app sends it") << reportRequest(body) << 200 << false << true;
    QTest::newRow("chunked alone") << head + "Transfer-Encoding: chunked\r\n\r\n" + chunked << 200 << false
                                   << true;
    QTest::newRow("Connection: close") << reportRequest(body, "Connection: close\r\n") << 200 << true << true;
    QTest::newRow("HTTP/1.0") << reportRequest(body, {}, "HTTP/1.0") << 200 << true << true;

    // Framings a proxy in front and the receiver could read differently.
    QTest::newRow("two equal Content-Length headers")
        << head + length + length + "\r\n" + body << 400 << true << false;
    QTest::newRow("two values in one Content-Length")
        << head + "Content-Length: " + QByteArray::number(body.size()) + ", " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body
        << 400 << true << false;
    QTest::newRow("Content-Length then chunked")
        << head + length + "Transfer-Encoding: chunked\r\n\r\n" + chunked << 400 << true << false;
    QTest::newRow("chunked then Content-Length")
        << head + "Transfer-Encoding: chunked\r\n" + length + "\r\n" + chunked << 400 << true << false;
    QTest::newRow("an encoding other than chunked")
        << head + "Transfer-Encoding: gzip\r\n\r\n" + body << 400 << true << false;
    QTest::newRow("chunked twice") << head +
                                          "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                          chunked
                                   << 400 << true << false;
    QTest::newRow("a negative length") << head + "Content-Length: -5\r\n\r\n" + body << 400 << true << false;
    // Whose login it is must not depend on which header a proxy reads.
    QTest::newRow("two Authorization headers")
        << head + length + "Authorization: Basic " + QByteArray("a:b").toBase64() + "\r\nAuthorization: Basic " +
               QByteArray("c:d").toBase64() + "\r\n\r\n" + body
        << 400 << true << false;

    // Refused on the declaration alone: not one body byte is sent.
    QTest::newRow("declared 10^12 bytes") << head + "Content-Length: 1000000000000\r\n\r\n"
                                          << 413 << true << false;
    QTest::newRow("declared one byte over the limit") << head + "Content-Length: 8193\r\n\r\n"
                                                      << 413 << true << false;
    QTest::newRow("a chunk over the limit")
        << head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(9000, 16) + "\r\n" +
               QByteArray(9000, 'x')
        << 413 << true << false;
    QTest::newRow("a header over the limit")
        << head + "X-Pad: " + QByteArray(9000, 'p') + "\r\n" + length + "\r\n" + body << 431 << true << false;
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01 hello\r\n\r\n") << 400 << true << false;
    QTest::newRow("another path") << "POST /TSdatabases/other.php HTTP/1.1\r\nHost: localhost\r\n" + length +
                                         "\r\n" + body
                                  << 404 << true << false;
    QTest::newRow("GET on the report path") << "GET " + reportPath() + " HTTP/1.1\r\nHost: localhost\r\n\r\n"
                                            << 405 << true << false;
}

void TestReceiverHttp::hostileRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);
    QFETCH(bool, stored);
    // A long idle time-out, so a connection that ends here was closed on purpose.
    m_receiver->config.idleTimeout = 60s;
    QVERIFY(start());
    RawClient c = client();
    QVERIFY(c.connect());
    c.send(request);
    const RawAnswer a = c.read();
    QCOMPARE(a.status, status);
    // The default wait of 10 seconds is far below the idle time-out of 60, so a close seen here
    // follows from the answer. The other branch shows that the connection is still open 200 ms
    // after it.
    if (closes) {
        QVERIFY(c.closedByServer());
    } else {
        QVERIFY(!c.closedByServer(200));
    }
    // Read after the answer has arrived. A refused request must leave nothing behind, whatever its
    // status.
    QCOMPARE(m_receiver->store().count(), stored ? 1 : 0);
}

void TestReceiverHttp::keptAliveCarriesTheNextReport()
{
    QVERIFY(start());
    RawClient c = client();
    QVERIFY(c.connect());
    // Two requests in one write: the second must wait its turn, not be lost.
    c.send(reportRequest(goodReportBody(QStringLiteral("a1B2cAA-1"))) +
           reportRequest(goodReportBody(QStringLiteral("a1B2cAA-2"))));
    // Both answers may arrive in one piece. read() takes the first and keeps the rest, so the
    // second call gets its own answer.
    QCOMPARE(c.read().status, 200);
    QCOMPARE(c.read().status, 200);
    c.send(reportRequest(goodReportBody(QStringLiteral("a1B2cAA-3"))));
    const RawAnswer third = c.read();
    QCOMPARE(third.status, 200);
    QCOMPARE(third.body, QByteArray("stored\n"));
    // The three reports carry different ids, so 3 means that none of them was lost.
    QCOMPARE(m_receiver->store().count(), 3);
}

void TestReceiverHttp::stalledConnectionsAreClosed_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("a handshake begun, then silence") << QStringLiteral("handshake");
    QTest::newRow("half a header") << QStringLiteral("header");
    QTest::newRow("a header, then silence") << QStringLiteral("header-done");
    QTest::newRow("part of the body") << QStringLiteral("body");
    QTest::newRow("idle after an answer") << QStringLiteral("idle");
    // Each byte in time for a per-read deadline, the whole too late.
    QTest::newRow("a header one byte at a time") << QStringLiteral("header-trickle");
    QTest::newRow("a body one byte at a time") << QStringLiteral("body-trickle");
}

void TestReceiverHttp::stalledConnectionsAreClosed()
{
    QFETCH(QString, stage);
    m_receiver->config.handshakeTimeout = 300ms;
    m_receiver->config.headerTimeout = 300ms;
    m_receiver->config.bodyTimeout = 300ms;
    m_receiver->config.idleTimeout = 300ms;
    QVERIFY(start());

    if (stage == QLatin1String("handshake")) {
        QTcpSocket raw;
        QVERIFY(beginHandshake(raw, m_receiver->port()));
        QVERIFY(raw.state() != QAbstractSocket::ConnectedState || raw.waitForDisconnected(5000));
        expectStallLogged(1);
        return;
    }
    RawClient c = client();
    QVERIFY(c.connect());
    const QByteArray request = reportRequest(goodReportBody());
    if (stage == QLatin1String("header"))
        c.send(request.left(40));
    else if (stage == QLatin1String("header-done"))
        c.send(request.left(request.indexOf("\r\n\r\n") + 4));
    else if (stage == QLatin1String("body"))
        c.send(request.left(request.size() - 10));
    else if (stage.endsWith(QLatin1String("trickle"))) {
        const qsizetype headerEnd = request.indexOf("\r\n\r\n") + 4;
        QByteArray rest = stage.startsWith(QLatin1String("header")) ? request : request.mid(headerEnd);
        if (stage.startsWith(QLatin1String("body")))
            c.send(request.left(headerEnd));
        QTimer drip;
        drip.setInterval(50);
        connect(&drip, &QTimer::timeout, this, [&] {
            if (!rest.isEmpty() && c.socket().state() == QAbstractSocket::ConnectedState) {
                c.socket().write(rest.left(1));
                rest.remove(0, 1);
            }
        });
        drip.start();
        QTRY_VERIFY_WITH_TIMEOUT(c.socket().state() != QAbstractSocket::ConnectedState, 5000);
        QVERIFY(!rest.isEmpty());
    } else {
        c.send(request);
        QCOMPARE(c.read().status, 200);
    }
    QVERIFY(c.closedByServer(5000));
    const bool idle = stage == QLatin1String("idle");
    QCOMPARE(m_receiver->store().count(), idle ? 1 : 0);
    // A stall is counted for the log; a kept-alive connection going quiet is not one.
    expectStallLogged(idle ? 0 : 1);
}

void TestReceiverHttp::expectStallLogged(int expected)
{
    // The server's timer closes the socket a moment before the connection
    // counts itself, so the count is read until it shows.
    LogCapture log;
    const QString line =
        QStringLiteral("refused requests in the last period: %1 connections closed for a stalled "
                       "handshake, header or body")
            .arg(expected);
    // Each call asks the server to log again and then joins all matching lines captured so far.
    // The result equals the expected text only if exactly one such line has appeared.
    auto logged = [&] {
        m_receiver->server().logRefusals();
        return log.captured().filter(QLatin1String("connections closed for a stalled")).join(QString());
    };
    // With nothing to count, no line at all is expected, not one that says 0. This is asked once,
    // without a retry.
    if (expected == 0)
        QCOMPARE(logged(), QString());
    else
        QTRY_COMPARE_WITH_TIMEOUT(logged(), line, 2000);
}

void TestReceiverHttp::connectionsBeyondTheCapAreRefusedAtOnce()
{
    // Long waits, so a connection that ends here was refused, not timed out.
    m_receiver->config.handshakeTimeout = 60s;
    m_receiver->config.maxConnectionsPerAddress = 8;
    m_receiver->config.maxConnections = 12;
    QVERIFY(start());

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    auto open = [&](const QString &from) {
        auto s = std::make_unique<QTcpSocket>();
        if (!beginHandshake(*s, m_receiver->port(), QHostAddress(from)))
            return false;
        silent.push_back(std::move(s));
        return true;
    };
    for (int i = 0; i < 8; ++i)
        QVERIFY(open(QStringLiteral("127.0.0.2")));
    // The server takes connections one by one; the real client must find the
    // silent ones already counted.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_receiver->openConnections()), 8, 5000);

    // One more from the same address: closed at once (it may not even see
    // itself connected first).
    {
        QTcpSocket extra;
        beginHandshake(extra, m_receiver->port(), QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(extra.state() != QAbstractSocket::ConnectedState || extra.waitForDisconnected(5000));
    }

    // A real client from elsewhere gets through the silent ones.
    RawClient real = client();
    QVERIFY(real.connect(5000));
    real.send(reportRequest(goodReportBody()));
    QCOMPARE(real.read(5000).status, 200);

    // The silent ones never held anything the store needed.
    QCOMPARE(m_receiver->store().count(), 1);
    LogCapture log;
    m_receiver->server().logRefusals();
    // At least the one above; a client may try once more on its own.
    const QStringList counted = log.captured().filter(QLatin1String("connections closed on arrival"));
    QCOMPARE(counted.size(), 1);
    static const QRegularExpression number(QStringLiteral("(\\d+) connections closed on arrival"));
    QVERIFY2(number.match(counted[0]).captured(1).toInt() >= 1, qPrintable(counted[0]));
}

void TestReceiverHttp::aFullTableMakesRoom()
{
    // Who gives up its place when every one is taken: first whoever has not
    // begun a request, oldest first, then whoever is still sending one; a
    // request in the handlers' hands never. Long waits, so a connection that
    // ends here was closed to make room, not timed out.
    HttpLimits limits;
    limits.maxConnections = 4;
    limits.handshakeTimeout = limits.headerTimeout = limits.idleTimeout = 60s;
    limits.threads = 2;
    HttpServer server(limits);
    std::mutex mutex;
    std::vector<HttpReply> held;
    server.route("GET", "/hold", [&](const HttpRequest &, HttpReply reply) {
        std::lock_guard lock(mutex);
        held.push_back(std::move(reply));
    });
    std::string error;
    const quint16 port = server.listen("127.0.0.1", 0, m_receiver->cert.certPath.toStdString(),
                                       m_receiver->cert.keyPath.toStdString(), &error);
    QVERIFY2(port, error.c_str());
    const QByteArray hold = "GET /hold HTTP/1.1\r\nHost: localhost\r\n\r\n";
    auto heldCount = [&] {
        std::lock_guard lock(mutex);
        return int(held.size());
    };
    auto from = [&](int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); };

    RawClient busy(port, m_receiver->cert.certPath, from(2));
    QVERIFY(busy.connect());
    busy.send(hold);
    QTRY_COMPARE_WITH_TIMEOUT(heldCount(), 1, 5000);
    RawClient sending(port, m_receiver->cert.certPath, from(3));
    QVERIFY(sending.connect());
    sending.send("GET /hold HTTP/1.1\r\nHost: loc");
    QTcpSocket silent[2];
    for (int i = 0; i < 2; ++i) {
        QVERIFY(beginHandshake(silent[i], port, from(4 + i)));
        QTRY_COMPARE_WITH_TIMEOUT(int(server.openConnections()), 3 + i, 5000);
    }

    // Each newcomer takes the place of one that had sent nothing, oldest first...
    std::vector<std::unique_ptr<RawClient>> newcomers;
    for (int i = 0; i < 3; ++i) {
        newcomers.push_back(std::make_unique<RawClient>(port, m_receiver->cert.certPath, from(10 + i)));
        QVERIFY2(newcomers.back()->connect(5000), qPrintable(QString::number(i)));
        newcomers.back()->send(hold);
        QTRY_COMPARE_WITH_TIMEOUT(heldCount(), 2 + i, 5000);
        if (i == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(silent[0].state() != QAbstractSocket::ConnectedState, 5000);
            QCOMPARE(silent[1].state(), QAbstractSocket::ConnectedState);
        }
    }
    // ...then, when none is left, of the one still sending its request. The
    // socket learns of its close when the event loop reads it.
    QTRY_VERIFY_WITH_TIMEOUT(silent[1].state() != QAbstractSocket::ConnectedState, 5000);
    QVERIFY(sending.closedByServer(5000));
    // All four now wait for their answers: nobody new gets in, at once.
    RawClient late(port, m_receiver->cert.certPath, from(20));
    QVERIFY(!late.connect(5000));
    {
        std::lock_guard lock(mutex);
        for (HttpReply &reply : held)
            reply(HttpResponse::text(200, "late\n"));
    }
    QCOMPARE(busy.read().status, 200);
    for (auto &c : newcomers)
        QCOMPARE(c->read().status, 200);
    const HttpServer::Counts counts = server.takeCounts();
    QCOMPARE(counts.madeRoom, 3u);
    QVERIFY(counts.refusedAtCap >= 1);
    QCOMPARE(counts.timedOut, 0u);
}

void TestReceiverHttp::theHeaviestAddressMakesRoom()
{
    // The oldest silent connection is from an address of its own; the
    // place a newcomer takes is one of the address that holds three.
    m_receiver->config.handshakeTimeout = 60s;
    m_receiver->config.maxConnections = 4;
    QVERIFY(start());
    QTcpSocket silent[4];
    const char *from[4] = {"127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.3"};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(beginHandshake(silent[i], m_receiver->port(), QHostAddress(QLatin1String(from[i]))));
        QTRY_COMPARE_WITH_TIMEOUT(int(m_receiver->openConnections()), i + 1, 5000);
    }
    RawClient c = client(QHostAddress(QStringLiteral("127.0.0.4")));
    QVERIFY(c.connect(5000));
    c.send(reportRequest(goodReportBody()));
    QCOMPARE(c.read().status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(silent[1].state() != QAbstractSocket::ConnectedState, 5000);
    QCOMPARE(silent[0].state(), QAbstractSocket::ConnectedState);
    QCOMPARE(silent[2].state(), QAbstractSocket::ConnectedState);
}

void TestReceiverHttp::connectionsThatSendNothingStayWithTheKernel()
{
    // A flood of connections that never send a byte: the kernel keeps them
    // until the handshake time is over, so they take no place in the table
    // and no queue slot a real client needs.
    m_receiver->config.handshakeTimeout = 60s;
    m_receiver->config.maxConnections = 2;
    QVERIFY(start());
    QTcpSocket silent[6];
    for (int i = 0; i < 6; ++i) {
        silent[i].bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i)), 0);
        silent[i].connectToHost(QHostAddress::LocalHost, m_receiver->port());
        QVERIFY(silent[i].waitForConnected(5000));
    }
    RawClient c = client(QHostAddress(QStringLiteral("127.0.0.20")));
    QVERIFY(c.connect(5000));
    QCOMPARE(int(m_receiver->openConnections()), 1);
    c.send(reportRequest(goodReportBody()));
    QCOMPARE(c.read().status, 200);
    for (QTcpSocket &s : silent)
        QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(m_receiver->server().http().takeCounts().madeRoom, 0u);
}

void TestReceiverHttp::silentConnectionsWaitLessAsTheTableFills()
{
    // Past half full, a handshake gets a shorter time the fuller the table
    // is: here 3 s for the first two connections of four, 1.5 s for the
    // third and 0.5 s (the least) for the fourth.
    m_receiver->config.handshakeTimeout = 3s;
    m_receiver->config.maxConnections = 4;
    QVERIFY(start());
    QTcpSocket silent[4];
    for (int i = 0; i < 4; ++i) {
        QVERIFY(beginHandshake(silent[i], m_receiver->port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i))));
        QTRY_COMPARE_WITH_TIMEOUT(int(m_receiver->openConnections()), i + 1, 5000);
    }
    auto open = [&](int i) { return silent[i].state() == QAbstractSocket::ConnectedState; };
    QTRY_VERIFY_WITH_TIMEOUT(!open(3), 2500);
    QVERIFY(open(0) && open(1));
    QTRY_VERIFY_WITH_TIMEOUT(!open(2), 2500);
    QVERIFY(open(0) && open(1));
    QTRY_VERIFY_WITH_TIMEOUT(!open(0) && !open(1), 5000);
    expectStallLogged(4);
}

void TestReceiverHttp::memoryBudgetAnswers503_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("a declared length") << false;
    QTest::newRow("a chunked body") << true;
}

void TestReceiverHttp::memoryBudgetAnswers503()
{
    // A budget of 1 MiB: TLS connections (68 KiB each) may hold three
    // quarters of it, requests the rest of what is left.
    QFETCH(bool, chunked);
    m_receiver->config.memoryBudgetBytes = 1 << 20;
    m_receiver->config.maxBodyBytes = 600 * 1024;
    m_receiver->config.bodyTimeout = m_receiver->config.headerTimeout = 60s;
    QVERIFY(start());
    MemoryBudget &budget = m_receiver->server().http().memory();
    const qsizetype size = 600 * 1024;
    const QByteArray head = "POST " + reportPath() +
                            " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                            (chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                                     : "Content-Length: " + QByteArray::number(size) + "\r\n\r\n");
    auto piece = [&](qsizetype n) {
        return chunked ? QByteArray::number(n, 16) + "\r\n" + QByteArray(n, 'x') + "\r\n" : QByteArray(n, 'x');
    };
    const QByteArray end = chunked ? QByteArray("0\r\n\r\n") : QByteArray();

    // One large body on its way holds most of the budget...
    RawClient first = client(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(first.connect());
    first.send(head + piece(size - 1000));
    QTRY_VERIFY_WITH_TIMEOUT(budget.used() >= std::size_t(size - 1000), 5000);
    // ...so a second is told to come back, before it has sent its body when
    // it declared its length.
    RawClient second = client(QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(second.connect());
    second.send(chunked ? head + piece(size - 1000) : head);
    const RawAnswer refused = second.read();
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.headers.value("retry-after"), QByteArray("1"));
    QVERIFY(second.closedByServer());
    // A report is small enough to go through beside it.
    RawClient report = client(QHostAddress(QStringLiteral("127.0.0.4")));
    QVERIFY(report.connect());
    report.send(reportRequest(goodReportBody()));
    QCOMPARE(report.read().status, 200);
    // Once the large one is answered its memory is back for the next.
    first.send(piece(1000) + end);
    QCOMPARE(first.read().status, 403); // not a report: its form has no account
    // The answer can reach the client before the server's side of the
    // connection has let go of the body it held.
    QTRY_VERIFY_WITH_TIMEOUT(budget.used() < std::size_t(size / 2), 5000);
    RawClient again = client(QHostAddress(QStringLiteral("127.0.0.5")));
    QVERIFY(again.connect());
    again.send(head + piece(size) + end);
    QCOMPARE(again.read().status, 403);
    QCOMPARE(m_receiver->server().http().takeCounts().overBudget, 1u);
    QCOMPARE(m_receiver->store().count(), 1);
}

void TestReceiverHttp::newConnectionsAnswerWithoutAStall_data()
{
    QTest::addColumn<QSsl::SslProtocol>("protocol");
    QTest::newRow("TLS 1.2") << QSsl::TlsV1_2;
    QTest::newRow("TLS 1.3") << QSsl::TlsV1_3;
}

void TestReceiverHttp::newConnectionsAnswerWithoutAStall()
{
    // A guard against one known fault, not a speed target (the load
    // benchmark has those): with Nagle's algorithm on the accepted socket,
    // the answer to the first request of a TLS 1.3 connection waits behind
    // the session tickets until the client's delayed acknowledgement, 40 ms
    // on Linux, where it should take a millisecond or two on loopback. The
    // stall holds every connection, while a busy machine slows some: the
    // fastest of several is taken, from the request to its answer, and
    // 20 ms is far from both.
    QFETCH(QSsl::SslProtocol, protocol);
    QVERIFY(start());
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) {
        RawClient c = client();
        c.socket().setProtocol(protocol);
        QVERIFY(c.connect());
        QElapsedTimer t;
        t.start();
        c.send(reportRequest(goodReportBody(QStringLiteral("a1B2cAA-%1").arg(i))));
        QCOMPARE(c.read().status, 200);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        QCOMPARE(c.socket().sessionProtocol(), protocol);
    }
    std::sort(ms.begin(), ms.end());
    qInfo("first report of %zu new connections, request to answer: fastest %.2f ms, median %.2f ms", ms.size(),
          ms.front(), ms[ms.size() / 2]);
    QVERIFY2(ms.front() < 20.0, qPrintable(QStringLiteral("fastest %1 ms").arg(ms.front())));
}

void TestReceiverHttp::tls12OnlyWithForwardSecrecyAndAead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ECDHE, ECDSA, AES-GCM") << "ec" << "ECDHE-ECDSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE, ECDSA, ChaCha20") << "ec" << "ECDHE-ECDSA-CHACHA20-POLY1305" << true;
    QTest::newRow("ECDHE, ECDSA, AES-CBC with SHA-1") << "ec" << "ECDHE-ECDSA-AES128-SHA" << false;
    QTest::newRow("ECDHE, ECDSA, AES-CBC with SHA-256") << "ec" << "ECDHE-ECDSA-AES128-SHA256" << false;
    QTest::newRow("ECDHE, RSA, AES-GCM") << "rsa" << "ECDHE-RSA-AES256-GCM-SHA384" << true;
    QTest::newRow("ECDHE, RSA, ChaCha20") << "rsa" << "ECDHE-RSA-CHACHA20-POLY1305" << true;
    QTest::newRow("RSA key exchange, AES-GCM") << "rsa" << "AES256-GCM-SHA384" << false;
    QTest::newRow("RSA key exchange, AES-CBC with SHA-1") << "rsa" << "AES128-SHA" << false;
}

void TestReceiverHttp::tls12OnlyWithForwardSecrecyAndAead()
{
    QFETCH(QString, key);
    QFETCH(QString, cipher);
    QFETCH(bool, accepted);
    if (key == QLatin1String("rsa")) {
        const QString k = m_dir->filePath(QStringLiteral("rsa-key.pem"));
        const QString c = m_dir->filePath(QStringLiteral("rsa-cert.pem"));
        QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                         QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-keyout"), k, QStringLiteral("-out"), c}));
        m_receiver->config.certificateFile = c;
        m_receiver->config.keyFile = k;
    }
    QVERIFY(start());
    RawClient c(m_receiver->port(), m_receiver->config.certificateFile);
    const QSslCipher offered(cipher);
    if (offered.isNull())
        QSKIP("the TLS library here does not offer this cipher at all");
    QSslConfiguration tls = c.socket().sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setCiphers({offered});
    c.socket().setSslConfiguration(tls);
    QCOMPARE(c.connect(5000), accepted);
    if (!accepted)
        return;
    QCOMPARE(c.socket().sessionCipher().name(), cipher);
    c.send(reportRequest(goodReportBody()));
    QCOMPARE(c.read().status, 200);
}

void TestReceiverHttp::tlsFilesThatCannotBeUsedAreNamed_data()
{
    // Which file is at fault ("certificate" or "key"), what is there instead
    // of it, and what the operator is told besides the file's name.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("instead");
    QTest::addColumn<QString>("told");
    QTest::newRow("no key") << "key"
                            << "nothing"
                            << "cannot read the TLS key %1: No such file or directory";
    QTest::newRow("a folder for the key") << "key"
                                          << "folder"
                                          << "cannot read the TLS key %1: Is a directory";
    QTest::newRow("an unreadable key") << "key"
                                       << "unreadable"
                                       << "cannot read the TLS key %1: Permission denied";
    QTest::newRow("no key in the key file") << "key"
                                            << "text"
                                            << "the TLS key %1 is not a PEM private key";
    QTest::newRow("another certificate's key") << "key"
                                               << "other key"
                                               << "the TLS key %1 does not belong to the certificate %2";
    QTest::newRow("no certificate") << "certificate"
                                    << "nothing"
                                    << "cannot read the TLS certificate %1: No such file or directory";
    QTest::newRow("an unreadable certificate") << "certificate"
                                               << "unreadable"
                                               << "cannot read the TLS certificate %1: Permission denied";
    QTest::newRow("no certificate in the file") << "certificate"
                                                << "text"
                                                << "the TLS certificate %1 is not a PEM certificate";
}

void TestReceiverHttp::tlsFilesThatCannotBeUsedAreNamed()
{
    QFETCH(QString, file);
    QFETCH(QString, instead);
    QFETCH(QString, told);
    if (instead == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("root reads any file: the permission is not refused here");

    const QDir d(m_dir->path());
    const QString path = d.filePath(QStringLiteral("bad.pem"));
    if (instead == QLatin1String("folder")) {
        QVERIFY(d.mkdir(QStringLiteral("bad.pem")));
    } else if (instead == QLatin1String("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not PEM at all\n");
    } else if (instead == QLatin1String("unreadable")) {
        QVERIFY(QFile::copy(
            file == QLatin1String("key") ? m_receiver->cert.keyPath : m_receiver->cert.certPath, path));
        QVERIFY(QFile::setPermissions(path, {}));
    } else if (instead == QLatin1String("other key")) {
        ThrowAwayCert other;
        QVERIFY(other.make(m_dir->path(), QStringLiteral("other")));
        QVERIFY(QFile::copy(other.keyPath, path));
    }
    ReceiverConfig &config = m_receiver->config;
    (file == QLatin1String("key") ? config.keyFile : config.certificateFile) = path;
    ReportStore store(config);
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    ReceiverServer server(config, store);
    QCOMPARE(server.listen(&error), quint16(0));
    const QString expected =
        QString(told).replace(QLatin1String("%1"), path).replace(QLatin1String("%2"), config.certificateFile);
    QVERIFY2(error.startsWith(expected), qPrintable(error));
}

void TestReceiverHttp::wholeChainIsServed()
{
    // A root that the client trusts, an intermediate it does not know, and
    // the receiver's certificate signed by the intermediate.
    const QDir d(m_dir->path());
    auto f = [&](const char *name) { return d.filePath(QLatin1String(name)); };
    // Two extension sections for the signing below. The intermediate must be marked as a CA to be
    // allowed to sign, and the leaf needs localhost among its names, since that is the name
    // RawClient connects to.
    QFile ext(f("ext.cnf"));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
              "[leaf]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    // Shared by all three keys. -nodes leaves the key files without a passphrase, so openssl and
    // the receiver can read them without a prompt.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                    QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=Test Root"),
                                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"),
                                f("root.key"), QStringLiteral("-out"), f("root.pem")}));
    // Two steps joined by &&: a new key with a signing request, then the certificate made from
    // that request with the signer's certificate and key. If the first fails, the second does not
    // run.
    auto sign = [&](const char *name, const char *cn, const char *signer, const char *section) {
        return openssl(QStringList{QStringLiteral("req")} + ec +
                       QStringList{QStringLiteral("-subj"), QLatin1String(cn), QStringLiteral("-keyout"),
                                   f((std::string(name) + ".key").c_str()), QStringLiteral("-out"),
                                   f((std::string(name) + ".csr").c_str())}) &&
               openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        f((std::string(name) + ".csr").c_str()), QStringLiteral("-CA"),
                        f((std::string(signer) + ".pem").c_str()), QStringLiteral("-CAkey"),
                        f((std::string(signer) + ".key").c_str()), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        f("ext.cnf"), QStringLiteral("-extensions"), QLatin1String(section),
                        QStringLiteral("-out"), f((std::string(name) + ".pem").c_str())});
    };
    // Has to come before the leaf, which is signed with inter.pem and inter.key.
    QVERIFY(sign("inter", "/CN=Test Intermediate", "root", "ca"));
    QVERIFY(sign("leaf", "/CN=localhost", "inter", "leaf"));
    QFile chain(f("chain.pem"));
    QVERIFY(chain.open(QIODevice::WriteOnly));
    // The server's own certificate goes first and its issuer after it, the order TLS expects. The
    // root is left out; the client has its own copy.
    for (const char *part : {"leaf.pem", "inter.pem"}) {
        QFile p(f(part));
        QVERIFY(p.open(QIODevice::ReadOnly));
        chain.write(p.readAll());
    }
    chain.close();

    m_receiver->config.certificateFile = f("chain.pem");
    m_receiver->config.keyFile = f("leaf.key");
    QVERIFY(start());
    // Built by hand, since client() would trust the receiver's default certificate and not this
    // root.
    RawClient c(m_receiver->port(), f("root.pem"));
    QVERIFY2(c.connect(), qPrintable(c.socket().errorString()));
    // Only the root is trusted here: the handshake needs the intermediate.
    QCOMPARE(c.socket().peerCertificateChain().size(), 2);
    c.send(reportRequest(goodReportBody()));
    QCOMPARE(c.read().status, 200);
}

void TestReceiverHttp::refusedLoginsAreRateLimited()
{
    m_receiver->config.loginBurst = 3;
    m_receiver->config.loginRefill = 600s;
    QVERIFY(start());
    LogCapture log;

    RawClient c = client(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(c.connect());
    const QByteArray wrong = goodReportBody().replace("pwd=", "pwd=x");
    for (int i = 0; i < 3; ++i) {
        c.send(reportRequest(wrong));
        QCOMPARE(c.read().status, 403);
    }
    // Past the burst even the right password waits: a guesser cannot tell.
    c.send(reportRequest(goodReportBody()));
    const RawAnswer limited = c.read();
    QCOMPARE(limited.status, 429);
    QVERIFY(limited.headers.value("retry-after").toInt() > 0);

    // Somebody else is not held up by it: the same installation elsewhere,
    // another one at the same address.
    RawClient other = client();
    QVERIFY(other.connect());
    other.send(reportRequest(goodReportBody()));
    QCOMPARE(other.read().status, 200);
    c.send(reportRequest(reportBodyFrom("zz9y8AA")));
    QCOMPARE(c.read().status, 200);

    // One line with the counts, no line per refusal, no password.
    m_receiver->server().logRefusals();
    const QStringList lines = log.captured().filter(QStringLiteral("refused"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(QLatin1String("3 refused logins and 1 answered 429 (from 1 addresses)")),
             qPrintable(lines[0]));
    QVERIFY(!log.captured().join(QLatin1Char('\n')).contains(QLatin1String("k7#Qw")));
    QCOMPARE(m_receiver->store().count(), 2);
}

void TestReceiverHttp::oneInstallationLocksOutNoOther()
{
    // Many installations behind one address (a balancer without the PROXY
    // protocol, a company's NAT): one with a wrong password keeps sending.
    m_receiver->config.loginRefill = 600s;
    m_receiver->config.loginBurstPerAddress = 20;
    QVERIFY(start());
    RawClient c = client(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(c.connect());
    const QByteArray wrong = goodReportBody().replace("pwd=", "pwd=x");
    QList<int> statuses;
    for (int i = 0; i < 40; ++i) {
        c.send(reportRequest(wrong));
        statuses << c.read().status;
    }
    QCOMPARE(statuses.count(403), m_receiver->config.loginBurst);
    QCOMPARE(statuses.count(429), 40 - m_receiver->config.loginBurst);
    for (int i = 0; i < 30; ++i) {
        c.send(reportRequest(reportBodyFrom("zz9y8AA", QStringLiteral("zz9y8AA-%1").arg(i))));
        QCOMPARE(c.read().status, 200);
    }
    // A guesser that changes installation at every try meets the address's
    // own limit: 20 refusals in all, 10 of them spent above.
    for (int i = 0; i < 10; ++i) {
        c.send(reportRequest(reportBodyFrom(QByteArray("gs") + QByteArray::number(100 + i) + "AA")
                                 .replace("pwd=", "pwd=x")));
        QCOMPARE(c.read().status, 403);
    }
    c.send(reportRequest(reportBodyFrom("qqqqqAA")));
    QCOMPARE(c.read().status, 429);
    QCOMPARE(m_receiver->store().count(), 30);
}

void TestReceiverHttp::loginGuardRefillsWithTime()
{
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // Two refusals per installation, three per address, one more each per 10 s.
    LoginGuard guard(2, 3, 10s, [&] { return now; });
    const std::string a = "192.0.2.1";
    QCOMPARE(guard.retryAfter(a, "one"), 0);
    guard.refused(a, "one");
    guard.refused(a, "one");
    QCOMPARE(guard.retryAfter(a, "one"), 10);
    QCOMPARE(guard.retryAfter(a, "two"), 0);
    now += 4s;
    QCOMPARE(guard.retryAfter(a, "one"), 6);
    now += 6s;
    QCOMPARE(guard.retryAfter(a, "one"), 0);
    guard.refused(a, "one");
    QVERIFY(guard.retryAfter(a, "one") > 0);
    // The address as a whole has had its three (one came back meanwhile):
    // a guesser that changes installation meets that limit.
    guard.refused(a, "two");
    QCOMPARE(guard.retryAfter(a, "three"), 10);
    QCOMPARE(guard.retryAfter("192.0.2.2", "one"), 0);

    const LoginGuard::Summary s = guard.takeSummary();
    QCOMPARE(s.refused, 4u);
    QCOMPARE(s.limited, 4u);
    QCOMPARE(s.addresses, 1u);
    QCOMPARE(guard.takeSummary().refused, 0u);
}

void TestReceiverHttp::hashedPassword()
{
    // The command prints a hash of what it reads; the configuration takes it
    // in place of the password.
    QProcess hasher;
    hasher.start(QStringLiteral(RECEIVER_PROGRAM), {QStringLiteral("--hash-password")});
    QVERIFY(hasher.waitForStarted());
    hasher.write("k7#Qw+9z&L=p\n");
    hasher.closeWriteChannel();
    QVERIFY(hasher.waitForFinished(30000));
    QCOMPARE(hasher.exitCode(), 0);
    const QString hash = QString::fromUtf8(hasher.readAllStandardOutput()).trimmed();
    QVERIFY2(hash.startsWith(QLatin1String("pbkdf2-sha256$")), qPrintable(hash));
    QVERIFY(!hash.contains(QLatin1String("k7#Qw")));
    const auto parsed = PasswordHash::parse(hash);
    QVERIFY(parsed);
    QVERIFY(parsed->matches("k7#Qw+9z&L=p"));
    QVERIFY(!parsed->matches("k7#Qw+9z&L=q"));
    QVERIFY(!parsed->matches(""));
    // A second hash of the same password has its own salt.
    QVERIFY(PasswordHash::make("k7#Qw+9z&L=p", 1000) != PasswordHash::make("k7#Qw+9z&L=p", 1000));

    // Through the configuration file, as an operator pastes it.
    const QString ini = m_dir->filePath(QStringLiteral("hashed.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[tls]\ncertificate=c.pem\nkey=k.pem\n[account]\nusername=fieldapp\npasswordHash=" +
            hash.toLatin1() + "\n");
    f.close();
    QString error;
    const auto loaded = loadReceiverConfig(ini, &error);
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(loaded->accountPasswordHash, hash);

    m_receiver->config.accountPassword.clear();
    m_receiver->config.accountPasswordHash = loaded->accountPasswordHash;
    QVERIFY(start());
    RawClient c = client();
    QVERIFY(c.connect());
    for (const auto &[body, status] :
         {std::pair{goodReportBody(), 200}, std::pair{goodReportBody().replace("pwd=", "pwd=x"), 403},
          // The hash cannot tell a trailing NUL apart; the receiver must.
          std::pair{goodReportBody().replace("&db=", "%00&db="), 403},
          std::pair{goodReportBody().replace("&db=", "%0A&db="), 403},
          std::pair{goodReportBody(QStringLiteral("a1B2cAA-2")), 200}}) {
        c.send(reportRequest(body));
        QCOMPARE(c.read().status, status);
    }
    QCOMPARE(m_receiver->store().count(), 2);
}

void TestReceiverHttp::slowHashChecksAreBounded()
{
    // One slow check at a time: of two wrong guesses at once, one waits for
    // nothing and is told to come back; the right password, once accepted,
    // needs no slot at all.
    const QByteArray form = "application/x-www-form-urlencoded";
    const ReportValidator validator(QStringLiteral("fieldapp"), QString(), 8192, SectionCatalogue::packaged(),
                                    PasswordHash::parse(PasswordHash::make("k7#Qw+9z&L=p", 400000)), 1);
    QCOMPARE(validator.check(form, goodReportBody()).status, 200);
    const QByteArray wrong = goodReportBody().replace("pwd=", "pwd=x");
    int other = 0;
    std::thread guess([&] { other = validator.check(form, wrong).status; });
    const int mine = validator.check(form, wrong).status;
    guess.join();
    QCOMPARE(QList<int>({std::min(mine, other), std::max(mine, other)}), QList<int>({403, 503}));
    QCOMPARE(validator.check(form, goodReportBody()).status, 200);
}

void TestReceiverHttp::extraPagesWithBasicLogin()
{
    // A page added beside the report path, behind its own HTTP Basic login.
    m_receiver->config.port = 0;
    ReportStore store(m_receiver->config);
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    ReceiverServer server(m_receiver->config, store);
    server.http().route("GET", "/status", [](const HttpRequest &request, HttpReply reply) {
        const auto login = request.basicCredentials();
        if (!login || login->first != "viewer" || login->second != "pa:ss7")
            return reply(HttpResponse::basicChallenge("status"));
        HttpResponse r = HttpResponse::text(200, "{\"ok\":true}");
        r.contentType = "application/json";
        reply(std::move(r));
    });
    const quint16 port = server.listen(&error);
    QVERIFY2(port, qPrintable(error));

    struct Case {
        QByteArray authorization;
        int status;
    };
    const Case cases[] = {
        {{}, 401},
        {"Authorization: Basic " + QByteArray("viewer:wrong").toBase64() + "\r\n", 401},
        {"Authorization: Basic not*base64\r\n", 401},
        {"Authorization: Bearer " + QByteArray("viewer:pa:ss7").toBase64() + "\r\n", 401},
        // Strict base64: the padding there, no stray bits, nothing else.
        {"Authorization: Basic " + QByteArray("viewer:pa:ss7").toBase64(QByteArray::OmitTrailingEquals) +
             "\r\n",
         401},
        {"Authorization: Basic dmlld2VyOnBhOnNzNx==\r\n", 401},
        {"Authorization: Basic " + QByteArray("viewer:pa:ss7").toBase64() + "==\r\n", 401},
        // Control characters are never part of a login.
        {"Authorization: Basic " + QByteArray("viewer:pa:ss7\0", 14).toBase64() + "\r\n", 401},
        {"Authorization: Basic " + QByteArray("view\ter:pa:ss7").toBase64() + "\r\n", 401},
        {"Authorization: Basic " + QByteArray("viewer:pa:ss7").toBase64() + "\r\n", 200},
    };
    RawClient c(port, m_receiver->cert.certPath);
    QVERIFY(c.connect());
    for (const Case &k : cases) {
        c.send("GET /status HTTP/1.1\r\nHost: localhost\r\n" + k.authorization + "\r\n");
        const RawAnswer a = c.read();
        QCOMPARE(a.status, k.status);
        if (k.status == 401)
            QVERIFY(a.headers.value("www-authenticate").startsWith("Basic realm=\"status\""));
        else
            QCOMPARE(a.headers.value("content-type"), QByteArray("application/json"));
    }
    // Two logins in one request: refused whatever they say.
    c.send("GET /status HTTP/1.1\r\nHost: localhost\r\nAuthorization: Basic " +
           QByteArray("viewer:pa:ss7").toBase64() + "\r\nAuthorization: Basic " +
           QByteArray("viewer:wrong").toBase64() + "\r\n\r\n");
    QCOMPARE(c.read().status, 400);
    QVERIFY(c.closedByServer());
    RawClient again(port, m_receiver->cert.certPath);
    QVERIFY(again.connect());
    // The report path is still there, and still POST only.
    again.send("GET " + reportPath() + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QCOMPARE(again.read().status, 405);
}

void TestReceiverHttp::expectContinue()
{
    QVERIFY(start());
    RawClient c = client();
    QVERIFY(c.connect());
    const QByteArray request = reportRequest(goodReportBody(), "Expect: 100-continue\r\n");
    const qsizetype headerEnd = request.indexOf("\r\n\r\n") + 4;
    // Stops after the blank line, as a client does that waits for permission to send its body.
    c.send(request.left(headerEnd));
    // The interim answer has no body, so read() returns right after its header and leaves the
    // final answer to the next call.
    QCOMPARE(c.read().status, 100);
    c.send(request.mid(headerEnd));
    QCOMPARE(c.read().status, 200);
    // Both parts belong to one request and give one report.
    QCOMPARE(m_receiver->store().count(), 1);
}

// Sockets, timers and child processes need a QCoreApplication but no display.
QTEST_GUILESS_MAIN(TestReceiverHttp)
#include "tst_receiverhttp.moc"
