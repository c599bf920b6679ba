// The report upload: what goes on the wire, when a delivery counts, and that
// certificates are checked.
#include "core/sectioncatalogue.h"
#include "core/usagewire.h"
#include "testsupport.h"
#include "usage/network/sendit.h"
#include "usage/reportuploader.h"
#include "waitfor.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QMutex>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

using namespace ardevo;
using namespace ardevo::test;

namespace {

// The first section gets firstScore and the others 0, so 42 starts the text with
// [{"score":42,"name":"SFS9"}. The codes go in unescaped, so they must not contain quotes or
// backslashes.
QString sections(int firstScore)
{
    QString json = QStringLiteral("[");
    const SectionCatalogue &catalogue = SectionCatalogue::packaged();
    for (qsizetype i = 0; i < catalogue.size(); ++i)
        json += QStringLiteral("%1{\"score\":%2,\"name\":\"%3\"}")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i == 0 ? firstScore : 0)
                    .arg(catalogue.at(i).code);
    return json + QLatin1Char(']');
}

// Kept outside the class because a Qt message handler is a plain function pointer and cannot carry
// state of its own.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;
void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    capturedLog << msg;
    // Passes each message on, so the test's output stays complete while it is being recorded.
    previousHandler(type, ctx, msg);
}

// One report through the uploader, as the counter sends it: its outcome, once.
struct Outcome {
    int calls = 0;
    bool accepted = false;
    int status = -1;
};
// The callback holds o by reference, so the Outcome must outlive the send it is given to. Counting
// the calls lets a test notice an outcome reported twice.
UploadChannel::Done recordInto(Outcome &o)
{
    return [&o](bool accepted, int status, int) {
        ++o.calls;
        o.accepted = accepted;
        o.status = status;
    };
}

} // namespace

class TestSendit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fieldsInOrder();
    void valuesArriveIntact_data();
    void valuesArriveIntact();
    void passwordIsNeverLogged();
    void statusDecidesDelivery_data();
    void statusDecidesDelivery();
    void certificateIsVerified_data();
    void certificateIsVerified();
    void neverBlocksWithoutNetwork();
    void silentReceiverTimesOut();

private:
    UsageSettings settings() const;
    // Starts one report and returns (accepted, status).
    QPair<bool, int> deliver(const UsageSettings &s, const QString &scoreData,
                             const QString &ucode = QStringLiteral("q9Z0aAA"));

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackReceiver> m_receiver;
};

void TestSendit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Left unstarted, unlike in the receiver's own tests, so that a test can first change the
    // account or the certificate, or use a server of its own.
    m_receiver = std::make_unique<LoopbackReceiver>(m_dir->path());
}

void TestSendit::cleanup()
{
    m_receiver.reset();
    m_dir.reset();
}

// Takes the account, port and certificate from m_receiver, so client and receiver agree unless a
// test changes one side. Call it after start() if the port matters; tests that use another server
// overwrite the port.
UsageSettings TestSendit::settings() const
{
    UsageSettings s;
    s.host = QStringLiteral("localhost");
    s.port = m_receiver->port();
    s.username = m_receiver->config.accountUser;
    s.password = m_receiver->config.accountPassword;
    s.db = QStringLiteral("usage");
    s.extraCaFile = m_receiver->cert.certPath;
    return s;
}

// Negative statuses tell the local failures apart from HTTP ones: -1 if no send was created, -2 if
// no outcome came within waitFor()'s time, -3 if it came more than once. Tests that compare only
// the first value treat them all as not accepted.
QPair<bool, int> TestSendit::deliver(const UsageSettings &s, const QString &scoreData, const QString &ucode)
{
    ReportUploader uploader(s);
    Outcome o;
    // Declared after o and the uploader, so it is destroyed before them, and a late outcome cannot
    // write into an Outcome that is gone.
    std::unique_ptr<QObject> send(uploader.send(scoreData, ucode, QString(), nullptr, recordInto(o)));
    if (!send)
        return {false, -1};
    if (!waitFor([&] { return o.calls > 0; }))
        return {false, -2};
    // Gives a second outcome already waiting in the event queue the chance to arrive, so that the
    // count below catches it.
    QCoreApplication::processEvents();
    if (o.calls != 1)
        return {false, -3};
    return {o.accepted, o.status};
}

void TestSendit::fieldsInOrder()
{
    UsageSettings s;
    s.username = QStringLiteral("u");
    s.password = QStringLiteral("p");
    s.db = QStringLiteral("d");
    const QByteArray body =
        Sendit::formBody(s, QStringLiteral("[]"), QStringLiteral("abcdeAA"), QStringLiteral("id-1"));
    QStringList names;
    // Splitting the raw body works because & and = inside values are percent-encoded, so those
    // left over are separators.
    for (const QByteArray &pair : body.split('&'))
        names << QString::fromLatin1(pair.left(pair.indexOf('=')));
    QCOMPARE(names, QStringList({"servername", "username", "pwd", "db", "scoreData", "Ucode", "reportId"}));
    QVERIFY(body.startsWith("servername=localhost&"));
    // Without an identifier the form is exactly the six fields.
    QCOMPARE(Sendit::formBody(s, QStringLiteral("[]"), QStringLiteral("abcdeAA"), QString()).count('&'), 5);
}

void TestSendit::valuesArriveIntact_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("twelve printable characters") << QStringLiteral("k7#Qw+9z&L=p");
    QTest::newRow("plus signs") << QStringLiteral("a+b++c+");
    QTest::newRow("form delimiters") << QStringLiteral("&=&x=y&");
    // Catches decoding twice: a second pass would turn the %25 in the original text into a bare
    // percent sign.
    QTest::newRow("percent signs") << QStringLiteral("100%25%zz%");
    QTest::newRow("JSON punctuation") << QStringLiteral("{\"a\":[1,2]}");
    QTest::newRow("spaces and accents") << QStringLiteral(" contrase\u00f1a \u00e9 ");
}

void TestSendit::valuesArriveIntact()
{
    QFETCH(QString, password);
    // Set before start() and before settings(), which copies it, so both sides hold the same
    // password and only the encoding between them is under test.
    m_receiver->config.accountPassword = password;
    QVERIFY(m_receiver->start());
    // The receiver only answers 200 if the password and the JSON of the
    // counts (braces, quotes, colons, commas) decode to exactly what was sent.
    QCOMPARE(deliver(settings(), sections(42)), qMakePair(true, 200));
    const auto rows = exportedRows(m_receiver->store());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][2], QStringLiteral("q9Z0aAA"));
    QCOMPARE(rows[0][4], QStringLiteral("42"));
}

void TestSendit::passwordIsNeverLogged()
{
    QVERIFY(m_receiver->start());
    UsageSettings s = settings();
    s.password = QStringLiteral("Sup3rSecr3t!");
    capturedLog.clear();
    previousHandler = qInstallMessageHandler(captureLog);
    const auto refused = deliver(s, sections(1));
    UsageSettings down = s;
    down.port = 1; // nothing listens there on loopback
    const auto unreachable = deliver(down, sections(1));
    // Put back before the first check, because a failing QCOMPARE returns at once and would leave
    // the capturing handler installed for later tests.
    qInstallMessageHandler(previousHandler);

    QCOMPARE(refused, qMakePair(false, 403));
    QCOMPARE(unreachable.first, false);
    QVERIFY(!capturedLog.isEmpty()); // the failures were logged...
    for (const QString &line : std::as_const(capturedLog))
        QVERIFY2(!line.contains(s.password), qPrintable(line)); // ...without the secret
}

void TestSendit::statusDecidesDelivery_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("204") << 204 << true;
    QTest::newRow("302 is not followed") << 302 << false;
    QTest::newRow("400") << 400 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("413") << 413 << false;
    QTest::newRow("500") << 500 << false;
}

// m_receiver is never started here; it supplies the certificate, key and account, while the local
// server answers. The status has to come back unchanged, even 302, and the hit counter shows that
// the redirect target was not requested.
void TestSendit::statusDecidesDelivery()
{
    QFETCH(int, status);
    QFETCH(bool, accepted);
    // A stand-in receiver that answers with the status under test; a redirect
    // points at a path that would accept.
    QHttpServer server;
    int redirectedHits = 0;
    server.route(QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size())), [status] {
        QHttpServerResponse r(static_cast<QHttpServerResponse::StatusCode>(status));
        if (status == 302)
            r.setHeader("Location", "/accept");
        return r;
    });
    server.route(QStringLiteral("/accept"), [&redirectedHits] {
        ++redirectedHits;
        return QHttpServerResponse(QHttpServerResponse::StatusCode::Ok);
    });
    QFile keyFile(m_receiver->cert.keyPath);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    // The key type has to be named when it is loaded, and this matches only an elliptic curve key.
    server.sslSetup(QSslCertificate::fromPath(m_receiver->cert.certPath).first(),
                    QSslKey(keyFile.readAll(), QSsl::Ec));
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    QVERIFY(port);

    UsageSettings s = settings();
    s.port = port;
    const auto result = deliver(s, sections(1));
    QCOMPARE(result.first, accepted);
    QCOMPARE(result.second, status);
    QCOMPARE(redirectedHits, 0);
}

// Trust and name are varied separately: the last row's certificate is trusted but names another
// host, and that alone must stop the delivery.
void TestSendit::certificateIsVerified_data()
{
    QTest::addColumn<QString>("altNames");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("trusted, by name") << "DNS:localhost,IP:127.0.0.1" << true << "localhost" << true;
    QTest::newRow("trusted, by address") << "DNS:localhost,IP:127.0.0.1" << true << "127.0.0.1" << true;
    QTest::newRow("not trusted") << "DNS:localhost,IP:127.0.0.1" << false << "localhost" << false;
    QTest::newRow("trusted but for another name") << "DNS:receiver.invalid" << true << "localhost" << false;
}

void TestSendit::certificateIsVerified()
{
    QFETCH(QString, altNames);
    QFETCH(bool, trusted);
    QFETCH(QString, host);
    QFETCH(bool, accepted);
    ThrowAwayCert cert;
    QVERIFY(cert.make(m_dir->path(), QStringLiteral("case"), altNames));
    // The new certificate must be in place before start(). An empty extraCaFile leaves it
    // untrusted by the client while the receiver still presents it.
    m_receiver->config.certificateFile = cert.certPath;
    m_receiver->config.keyFile = cert.keyPath;
    QVERIFY(m_receiver->start());
    UsageSettings s = settings();
    s.host = host;
    s.extraCaFile = trusted ? cert.certPath : QString();
    QCOMPARE(deliver(s, sections(2)).first, accepted);
    // Checks the receiving side too: after a failed handshake no report may have got through.
    QCOMPARE(m_receiver->store().count(), accepted ? 1 : 0);
}

void TestSendit::neverBlocksWithoutNetwork()
{
    // A port that was free a moment ago: the connection is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    UsageSettings s = settings();
    s.port = probe.serverPort();
    probe.close();

    ReportUploader uploader(s);
    // A report goes once in fifteen days: start-up does not pay for TLS.
    QVERIFY(!uploader.isNetworkReady());
    Outcome o;
    std::unique_ptr<QObject> send(
        uploader.send(sections(1), QStringLiteral("q9Z0aAA"), QString(), nullptr, recordInto(o)));
    QVERIFY(send);
    QVERIFY(uploader.isNetworkReady());
    // Creation returned before any outcome: the outcome comes as an event.
    QCOMPARE(o.calls, 0);
    QVERIFY(waitFor([&] { return o.calls > 0; }));
    QCOMPARE(o.accepted, false);
}

void TestSendit::silentReceiverTimesOut()
{
    // Accepts the connection and never says a word, not even the TLS greeting.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    UsageSettings s = settings();
    s.port = silent.serverPort();
    // Must be set before the uploader is built from s. The peer neither answers nor closes the
    // connection, so this limit is what ends the attempt, and it has to be shorter than
    // waitFor()'s own.
    s.timeoutMs = 150;
    ReportUploader uploader(s);
    Outcome o;
    std::unique_ptr<QObject> send(
        uploader.send(sections(1), QStringLiteral("q9Z0aAA"), QString(), nullptr, recordInto(o)));
    QVERIFY(waitFor([&] { return o.calls > 0; }));
    QCOMPARE(o.accepted, false);
}

QTEST_GUILESS_MAIN(TestSendit)
#include "tst_sendit.moc"
