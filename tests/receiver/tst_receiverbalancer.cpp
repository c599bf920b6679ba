// The receiver behind a TCP balancer: the PROXY protocol it reads, from the
// balancers it is told of and nobody else, and HAProxy from Debian in front
// of three receivers, each seeing the clients' own addresses.
#include "logcapture.h"
#include "receiverconfig.h"
#include "proxyprotocol.h"
#include "rawclient.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

using namespace ardevo;
using namespace ardevo::test;
using namespace std::chrono_literals;

// QTest keeps the values of its data columns by metatype, which the status column in
// headers_data() needs.
Q_DECLARE_METATYPE(ProxyHeader::Status)

namespace {

QByteArray v1(const char *source, const char *destination = "192.0.2.1")
{
    return QByteArray("PROXY ") + (QByteArray(source).contains(':') ? "TCP6 " : "TCP4 ") + source + " " +
           destination + " 56324 443\r\n";
}

// Builds a binary version 2 header: a 12-byte signature, version and command, family and
// transport, a 16-bit big-endian length, then the addresses. The fixed part is 16 bytes. A length
// of 0 or more replaces the true one, so that a row can declare more than it sends.
QByteArray v2(int command, int family, const QByteArray &addresses, int length = -1)
{
    // The explicit size is needed because the signature contains a zero byte, where a plain string
    // would end.
    QByteArray h("\r\n\r\n\0\r\nQUIT\n", 12);
    h += char(0x20 | command);
    h += char(family);
    const int n = length < 0 ? int(addresses.size()) : length;
    h += char(n >> 8);
    h += char(n & 0xff);
    return h + addresses;
}

// Source port, then destination port, both big-endian, as the version 2 address block ends.
QByteArray ports()
{
    QByteArray p(4, '\0');
    qToBigEndian<quint16>(56324, p.data());
    qToBigEndian<quint16>(443, p.data() + 2);
    return p;
}

// The address block for TCP over IPv4: 4 bytes of source, 4 of destination and 4 of ports, 12 in
// all. With the fixed part in front, the header is 28 bytes.
QByteArray ipv4(const char *source)
{
    QByteArray a(8, '\0');
    qToBigEndian<quint32>(QHostAddress(QLatin1String(source)).toIPv4Address(), a.data());
    qToBigEndian<quint32>(QHostAddress(QStringLiteral("192.0.2.1")).toIPv4Address(), a.data() + 4);
    return a + ports();
}

// The same block for IPv6: 16 + 16 + 4 = 36 bytes, which makes a header of 52.
QByteArray ipv6(const char *source)
{
    const Q_IPV6ADDR s = QHostAddress(QLatin1String(source)).toIPv6Address();
    const Q_IPV6ADDR d = QHostAddress(QStringLiteral("2001:db8::1")).toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(s.c), 16) + QByteArray(reinterpret_cast<const char *>(d.c), 16) +
           ports();
}

// Listening on port 0 makes the system choose a port. The probe is closed on return, which frees
// the port for haproxy to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestReceiverBalancer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void headers_data();
    void headers();
    void configuration_data();
    void configuration();
    void addressLists_data();
    void addressLists();
    void proxyProtocolFromBalancersOnly_data();
    void proxyProtocolFromBalancersOnly();
    void capsAndLimitsFollowTheClient();
    void haproxyInFront();
};

// Qt Test calls this before the other slots, so the rule is in force when they search the captured
// log.
void TestReceiverBalancer::initTestCase()
{
    // The lines that name the address a refusal came from.
    QLoggingCategory::setFilterRules(QStringLiteral("ardevo.receiver.debug=true"));
}

// Rows give the bytes received so far and what the parser makes of them. length counts the header
// alone, so the caller knows where TLS begins. Rows that are not Done carry 0 and an empty source
// as fillers, which headers() does not compare.
void TestReceiverBalancer::headers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ProxyHeader::Status>("status");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("source"); // empty: the balancer's own connection

    using S = ProxyHeader::Status;
    const QByteArray hello("\x16\x03\x01\x02\x00\x01", 6); // what TLS sends first
    const QByteArray tcp4 = v1("203.0.113.7");
    // The 6 TLS bytes are in the input but not in the expected length: 44, not 50.
    QTest::newRow("v1, IPv4, TLS after it") << tcp4 + hello << S::Done << int(tcp4.size()) << "203.0.113.7";
    QTest::newRow("v1, IPv6") << v1("2001:db8::7", "2001:db8::1") << S::Done
                              << int(v1("2001:db8::7", "2001:db8::1").size()) << "2001:db8::7";
    // A mapped address is expected back in plain IPv4 form, so one client has one spelling
    // whichever way it is sent.
    QTest::newRow("v1, IPv4-mapped IPv6")
        << v1("::ffff:203.0.113.7", "::ffff:192.0.2.1") << S::Done
        << int(v1("::ffff:203.0.113.7", "::ffff:192.0.2.1").size()) << "203.0.113.7";
    QTest::newRow("v1, UNKNOWN") << QByteArray("PROXY UNKNOWN\r\n") << S::Done << 15 << "";
    // Whatever follows UNKNOWN is skipped but still counted in the length: 33 characters and CRLF
    // make 35.
    QTest::newRow("v1, UNKNOWN with addresses")
        << QByteArray("PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n") << S::Done << 35 << "";
    // A prefix that can still grow into a header is Incomplete. The "TLS itself" row is as short,
    // but its first byte already rules out both versions, so it is Invalid.
    QTest::newRow("v1, a few bytes") << QByteArray("PRO") << S::Incomplete << 0 << "";
    QTest::newRow("v1, no line end yet") << tcp4.left(tcp4.size() - 2) << S::Incomplete << 0 << "";
    // Ports are 16 bits, so 65535 is the highest that passes.
    QTest::newRow("v1, port out of range")
        << QByteArray("PROXY TCP4 203.0.113.7 192.0.2.1 99999 443\r\n") << S::Invalid << 0 << "";
    QTest::newRow("v1, IPv6 under TCP4")
        << QByteArray("PROXY TCP4 2001:db8::7 192.0.2.1 1 443\r\n") << S::Invalid << 0 << "";
    QTest::newRow("v1, two spaces")
        << QByteArray("PROXY TCP4 203.0.113.7  192.0.2.1 1 443\r\n") << S::Invalid << 0 << "";
    QTest::newRow("v1, a field too many")
        << QByteArray("PROXY TCP4 203.0.113.7 192.0.2.1 1 443 x\r\n") << S::Invalid << 0 << "";
    QTest::newRow("v1, a name for an address")
        << QByteArray("PROXY TCP4 example.org 192.0.2.1 1 443\r\n") << S::Invalid << 0 << "";
    // 126 bytes without a line end. A version 1 line has at most 107 bytes with its CRLF, so more
    // input could not make this one valid.
    QTest::newRow("v1, longer than 107 bytes") << "PROXY " + QByteArray(120, 'x') << S::Invalid << 0 << "";
    QTest::newRow("TLS itself") << hello << S::Invalid << 0 << "";
    QTest::newRow("HTTP in the clear") << QByteArray("GET / HTTP/1.1\r\n") << S::Invalid << 0 << "";

    QTest::newRow("v2, TCP over IPv4") << v2(1, 0x11, ipv4("203.0.113.7")) + hello << S::Done << 28
                                       << "203.0.113.7";
    QTest::newRow("v2, TCP over IPv6") << v2(1, 0x21, ipv6("2001:db8::7")) << S::Done << 52 << "2001:db8::7";
    // The TLV has 5 bytes, a type, a two-byte length and "ab", so the header is 16 + 12 + 5 = 33
    // bytes. The literal is split because a and b are hex digits and would be read as part of the
    // \x02 escape.
    QTest::newRow("v2, with TLVs after the addresses")
        << v2(1, 0x11, ipv4("203.0.113.7") + QByteArray("\x04\x00\x02" "ab", 5)) << S::Done << 33 << "203.0.113.7";
    QTest::newRow("v2, LOCAL (a health check)") << v2(0, 0x00, {}) << S::Done << 16 << "";
    // LOCAL means the balancer speaks for itself: the 12 address bytes are counted in the length,
    // but no source is taken from them.
    QTest::newRow("v2, LOCAL with addresses") << v2(0, 0x11, ipv4("203.0.113.7")) << S::Done << 28 << "";
    QTest::newRow("v2, UNSPEC") << v2(1, 0x00, {}) << S::Done << 16 << "";
    // 14 bytes hold the signature, the command and the family, but not yet the length.
    QTest::newRow("v2, a signature's worth") << v2(1, 0x11, ipv4("203.0.113.7")).left(14) << S::Incomplete << 0
                                             << "";
    // The fixed 16 bytes are there and declare 12 more, of which 4 have arrived.
    QTest::newRow("v2, addresses still to come")
        << v2(1, 0x11, ipv4("203.0.113.7")).left(20) << S::Incomplete << 0 << "";
    // Byte 12 holds the version in its high half and the command in its low half; 0x11 turns
    // version 2 into version 1.
    QTest::newRow("v2, version 1") << v2(1, 0x11, ipv4("203.0.113.7")).replace(12, 1, "\x11") << S::Invalid << 0
                                   << "";
    QTest::newRow("v2, unknown command") << v2(2, 0x11, ipv4("203.0.113.7")) << S::Invalid << 0 << "";
    // The header is complete by its own length of 8, but TCP over IPv4 needs 12 bytes of
    // addresses, so waiting for more would not help.
    QTest::newRow("v2, too short for IPv4") << v2(1, 0x11, ipv4("203.0.113.7").left(8)) << S::Invalid << 0 << "";
    QTest::newRow("v2, unknown family") << v2(1, 0x41, ipv4("203.0.113.7")) << S::Invalid << 0 << "";
    // 65535 bytes are declared and 12 sent. The answer has to be Invalid and not Incomplete, or a
    // peer could make the receiver go on collecting bytes.
    QTest::newRow("v2, 64 KiB declared") << v2(1, 0x11, ipv4("203.0.113.7"), 0xffff) << S::Invalid << 0 << "";
}

void TestReceiverBalancer::headers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ProxyHeader::Status, status);
    QFETCH(int, length);
    QFETCH(QString, source);
    // The view carries its size because version 2 headers contain zero bytes.
    const ProxyHeader h = ProxyHeader::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(h.status, status);
    if (status != ProxyHeader::Status::Done)
        return;
    QCOMPARE(int(h.length), length);
    // A header without a source compares as the empty string used in the rows.
    QCOMPARE(QString::fromStdString(h.source.value_or(std::string())), source);
}

// A balancers list holding just "-" marks a file that must be refused. An empty list is a valid
// result, a receiver without balancers. The numbers in the "none" row, 100 and 32, are what
// applies when the file sets neither limit.
void TestReceiverBalancer::configuration_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QStringList>("balancers"); // nothing: the file is refused
    QTest::addColumn<int>("addressBurst");
    QTest::addColumn<int>("budgetMB");
    QTest::newRow("none") << QByteArray() << QStringList{} << 100 << 32;
    // Blanks after the commas are not part of the entries, and networks keep their written form.
    QTest::newRow("a list") << QByteArray("[balancer]\naddresses=10.0.0.5, 10.0.1.0/24,fd00::/8\n")
                            << QStringList{"10.0.0.5", "10.0.1.0/24", "fd00::/8"} << 100 << 32;
    QTest::newRow("limits") << QByteArray("[limits]\nloginBurstPerAddress=40\nmemoryBudgetMB=8\n") << QStringList{}
                            << 40 << 8;
    QTest::newRow("a name") << QByteArray("[balancer]\naddresses=lb.example.org\n") << QStringList{"-"} << 0 << 0;
    // An IPv4 prefix has at most 32 bits, so /40 must fail when the file is loaded.
    QTest::newRow("a bad network") << QByteArray("[balancer]\naddresses=10.0.0.0/40\n") << QStringList{"-"} << 0
                                   << 0;
    // The limit for an address may not be lower than the one for a single login, here 5 against
    // 10.
    QTest::newRow("address burst under the burst")
        << QByteArray("[limits]\nloginBurst=10\nloginBurstPerAddress=5\n") << QStringList{"-"} << 0 << 0;
    QTest::newRow("no budget") << QByteArray("[limits]\nmemoryBudgetMB=0\n") << QStringList{"-"} << 0 << 0;
}

void TestReceiverBalancer::configuration()
{
    QFETCH(QByteArray, lines);
    QFETCH(QStringList, balancers);
    QFETCH(int, addressBurst);
    QFETCH(int, budgetMB);
    QTemporaryDir dir;
    const QString ini = QDir(dir.path()).filePath(QStringLiteral("receiver.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The sections common to all rows come first and the row's lines are appended. The two PEM
    // names are plain values here; the test creates no such files.
    f.write("[tls]\ncertificate=c.pem\nkey=k.pem\n[account]\nusername=fieldapp\npassword=k7#Qw+9z&L=p\n" + lines);
    f.close();
    QString error;
    const auto config = loadReceiverConfig(ini, &error);
    if (balancers == QStringList{QStringLiteral("-")}) {
        QVERIFY(!config);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(config, qPrintable(error));
    QCOMPARE(config->balancers, balancers);
    QCOMPARE(config->loginBurstPerAddress, addressBurst);
    // The file counts in MiB and the configuration in bytes: 8 becomes 8 << 20 = 8388608.
    QCOMPARE(config->memoryBudgetBytes, qsizetype(budgetMB) << 20);
}

// Pairs on both sides of a network's edge catch a mask that is off by one bit.
void TestReceiverBalancer::addressLists_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("contained");
    QTest::newRow("one address") << QStringList{"127.0.0.1"} << "127.0.0.1" << true;
    QTest::newRow("another address") << QStringList{"127.0.0.1"} << "127.0.0.2" << false;
    QTest::newRow("in a /8") << QStringList{"10.0.0.0/8"} << "10.200.3.4" << true;
    QTest::newRow("outside a /8") << QStringList{"10.0.0.0/8"} << "11.0.0.1" << false;
    // A client on a dual-stack socket can show up in mapped form and must still match an IPv4
    // network.
    QTest::newRow("IPv4-mapped in a /8") << QStringList{"10.0.0.0/8"} << "::ffff:10.1.2.3" << true;
    // /25 leaves 7 host bits, so the network runs from .0 to .127, and .128 in the next row is the
    // first address outside.
    QTest::newRow("last of a /25") << QStringList{"192.0.2.0/25"} << "192.0.2.127" << true;
    QTest::newRow("past a /25") << QStringList{"192.0.2.0/25"} << "192.0.2.128" << false;
    QTest::newRow("in an IPv6 /8") << QStringList{"fd00::/8"} << "fd12::1" << true;
    QTest::newRow("outside an IPv6 /8") << QStringList{"fd00::/8"} << "fe80::1" << false;
    // A prefix of length 0 matches any IPv4 address but must not spill over into the other family.
    QTest::newRow("all of IPv4, not IPv6") << QStringList{"0.0.0.0/0"} << "::1" << false;
    QTest::newRow("the second entry") << QStringList{"192.0.2.9", "198.51.100.0/24"} << "198.51.100.20" << true;
    // Text that is no address is simply not contained; it is not an error.
    QTest::newRow("not an address") << QStringList{"10.0.0.1"} << "example.org" << false;
}

void TestReceiverBalancer::addressLists()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, address);
    QFETCH(bool, contained);
    std::vector<std::string> list;
    for (const QString &e : entries)
        list.push_back(e.toStdString());
    const auto parsed = AddressList::parse(list);
    QVERIFY(parsed);
    QCOMPARE(parsed->contains(address.toStdString()), contained);

    // These do not depend on the row. They cover prefixes too long for their family (33 and 129),
    // a missing or negative prefix, and a name.
    for (const char *bad : {"10.0.0.0/33", "example.org", "10.0.0.1/", "fd00::/129", "10.0.0.0/-1"}) {
        std::string why;
        QVERIFY2(!AddressList::parse({bad}, &why), bad);
        // The reason is the refused entry itself, word for word, so that a message can quote it.
        QCOMPARE(why, std::string(bad));
    }
}

void TestReceiverBalancer::proxyProtocolFromBalancersOnly_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("seenAs");

    QTest::newRow("v1 from a balancer") << "127.0.0.1" << v1("203.0.113.7") << true << "203.0.113.7";
    QTest::newRow("v2 over IPv6 from another balancer")
        << "127.0.0.3" << v2(1, 0x21, ipv6("2001:db8::7")) << true << "2001:db8::7";
    QTest::newRow("v2 with TLVs") << "127.0.0.1" << v2(1, 0x11, ipv4("198.51.100.4") + QByteArray("\x04\x00\x01" "x", 4))
                                  << true << "198.51.100.4";
    // Without a source in the header, the connection counts as coming from its own peer address.
    QTest::newRow("v2 LOCAL: the balancer itself") << "127.0.0.1" << v2(0, 0x00, {}) << true << "127.0.0.1";
    QTest::newRow("v1 UNKNOWN: the balancer itself") << "127.0.0.1" << QByteArray("PROXY UNKNOWN\r\n") << true
                                                     << "127.0.0.1";
    QTest::newRow("a balancer without a header") << "127.0.0.1" << QByteArray() << false << "";
    QTest::newRow("a balancer with a broken header")
        << "127.0.0.1" << QByteArray("PROXY TCP4 nonsense\r\n") << false << "";
    // A valid header from an address not on the list must not be believed: the connection fails
    // instead of being served as 203.0.113.7.
    QTest::newRow("a header from a client") << "127.0.0.2" << v1("203.0.113.7") << false << "";
    QTest::newRow("a v2 header from a client") << "127.0.0.2" << v2(1, 0x11, ipv4("203.0.113.7")) << false << "";
    QTest::newRow("a client as it always was") << "127.0.0.2" << QByteArray() << true << "127.0.0.2";
}

void TestReceiverBalancer::proxyProtocolFromBalancersOnly()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, before);
    QFETCH(bool, served);
    QFETCH(QString, seenAs);
    QTemporaryDir dir;
    LoopbackReceiver receiver(dir.path());
    receiver.config.balancers = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3/32")};
    // Far beyond the client's wait of 5 seconds, so that this limit does not decide a row.
    receiver.config.handshakeTimeout = 60s;
    LogCapture log;
    QVERIFY(receiver.start());
    QVERIFY(log.captured().join(QLatin1Char('\n')).contains(
        QLatin1String("connections from 127.0.0.1, 127.0.0.3/32 must open with a PROXY header")));

    RawClient c(receiver.port(), receiver.cert.certPath, QHostAddress(from));
    QCOMPARE(c.connect(5000, before), served);
    // Asks for the refusal counts now, so that the line checked next is in the log.
    receiver.server().logRefusals();
    const bool fromBalancer = from != QLatin1String("127.0.0.2");
    QCOMPARE(log.captured().join(QLatin1Char('\n')).contains(QLatin1String("1 connections from a balancer without a valid PROXY header")),
             fromBalancer && !served);
    if (!served) {
        QCOMPARE(receiver.store().count(), 0);
        return;
    }
    // An x in front of the password makes it wrong. The refusal is wanted for its log line, which
    // names the client; the correct report then goes over the same connection.
    c.send(reportRequest(goodReportBody().replace("pwd=", "pwd=x")));
    QCOMPARE(c.read().status, 403);
    c.send(reportRequest(goodReportBody()));
    QCOMPARE(c.read().status, 200);
    const QString lines = log.captured().join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("refused report from %1 (Ucode a1B2cAA): 403").arg(seenAs)),
             qPrintable(lines));
}

void TestReceiverBalancer::capsAndLimitsFollowTheClient()
{
    QTemporaryDir dir;
    LoopbackReceiver receiver(dir.path());
    receiver.config.balancers = {QStringLiteral("127.0.0.1")};
    receiver.config.maxConnectionsPerAddress = 2;
    // Long enough that no login attempt comes back during the test, which makes the counts of 403
    // and 429 exact.
    receiver.config.loginRefill = 600s;
    receiver.config.handshakeTimeout = receiver.config.headerTimeout = 60s;
    QVERIFY(receiver.start());
    auto via = [&](const char *client) {
        auto c = std::make_unique<RawClient>(receiver.port(), receiver.cert.certPath,
                                             QHostAddress(QStringLiteral("127.0.0.1")));
        // make_pair() takes references, so c is moved from inside it, after connect() has
        // returned, in whatever order the arguments are evaluated.
        return std::make_pair(c->connect(5000, v1(client)), std::move(c));
    };

    // The cap is the client's, however many connections the balancer has.
    auto [ok1, first] = via("198.51.100.1");
    auto [ok2, second] = via("198.51.100.1");
    QVERIFY(ok1 && ok2);
    QVERIFY(!via("198.51.100.1").first);
    auto [ok3, other] = via("198.51.100.2");
    QVERIFY(ok3);
    other->send(reportRequest(goodReportBody()));
    QCOMPARE(other->read().status, 200);

    // So are the login limits: one installation's wrong password locks out
    // neither the others at its address nor itself elsewhere.
    auto [ok4, c] = via("198.51.100.3");
    QVERIFY(ok4);
    const QByteArray wrong = goodReportBody().replace("pwd=", "pwd=x");
    QList<int> statuses;
    for (int i = 0; i < 40; ++i) {
        c->send(reportRequest(wrong));
        statuses << c->read().status;
    }
    // The first loginBurst attempts reach the password check and get 403; the rest of the 40 are
    // turned away with 429.
    QCOMPARE(statuses.count(403), receiver.config.loginBurst);
    QCOMPARE(statuses.count(429), 40 - receiver.config.loginBurst);
    // Same connection and same address but another Ucode, so the lockout above must not apply. The
    // report ids differ so that each report is stored.
    for (int i = 0; i < 30; ++i) {
        c->send(reportRequest(reportBodyFrom("zz9y8AA", QStringLiteral("zz9y8AA-%1").arg(i))));
        QCOMPARE(c->read().status, 200);
    }
    auto [ok5, elsewhere] = via("198.51.100.4");
    QVERIFY(ok5);
    elsewhere->send(reportRequest(wrong));
    // 403 and not 429: the locked-out Ucode still has its attempts at another address.
    QCOMPARE(elsewhere->read().status, 403);
    // One report from other and 30 from the loop; the refused ones left nothing.
    QCOMPARE(receiver.store().count(), 31);
}

// Runs three receivers behind a haproxy process with two frontends: one spreads connections over
// all three, the other leads to the first receiver. The steps build on each other, since the
// receivers keep their reports and login counts throughout, so each step uses client addresses of
// its own. Skipped where haproxy is missing or does not start.
void TestReceiverBalancer::haproxyInFront()
{
    // /usr/sbin is searched as well because it is often not in an ordinary user's PATH.
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"))
                                .isEmpty()
                                ? QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                                                 {QStringLiteral("/usr/sbin")})
                                : QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    if (haproxy.isEmpty())
        QSKIP("haproxy is not installed (Debian's haproxy package)");

    QTemporaryDir dir;
    std::vector<std::unique_ptr<LoopbackReceiver>> receivers;
    for (int i = 0; i < 3; ++i) {
        const QString d = QDir(dir.path()).filePath(QStringLiteral("r%1").arg(i));
        QDir().mkpath(d);
        receivers.push_back(std::make_unique<LoopbackReceiver>(d));
        LoopbackReceiver &r = *receivers.back();
        r.config.balancers = {QStringLiteral("127.0.0.1")};
        r.config.maxConnectionsPerAddress = 2;
        // Small enough to be used up by one client, and each receiver counts for itself; the
        // counts of 3 and 37 below follow from it.
        r.config.loginBurst = 3;
        r.config.loginRefill = 600s;
        r.config.handshakeTimeout = r.config.headerTimeout = 60s;
        QVERIFY(r.start());
    }
    // TCP mode, TLS passed through to the receivers, the PROXY protocol in
    // front of it; "one" reaches the first receiver only.
    const quint16 all = freePort();
    const quint16 one = freePort();
    QByteArray config = "global\n    maxconn 512\n"
                        "defaults\n    mode tcp\n    timeout connect 5s\n    timeout client 60s\n"
                        "    timeout server 60s\n"
                        "frontend all\n    bind 127.0.0.1:" +
                        QByteArray::number(all) +
                        "\n    default_backend receivers\n"
                        "frontend one\n    bind 127.0.0.1:" +
                        QByteArray::number(one) +
                        "\n    default_backend first\n"
                        "backend receivers\n    balance roundrobin\n";
    for (int i = 0; i < 3; ++i)
        config += "    server r" + QByteArray::number(i) + " 127.0.0.1:" +
                  QByteArray::number(receivers[std::size_t(i)]->port()) + " send-proxy-v2\n";
    config += "backend first\n    server r0 127.0.0.1:" + QByteArray::number(receivers[0]->port()) +
              " send-proxy-v2\n";
    const QString configFile = QDir(dir.path()).filePath(QStringLiteral("haproxy.cfg"));
    {
        // The inner scope closes the file, which writes it out before haproxy reads it.
        QFile f(configFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(config);
    }
    QProcess proxy;
    // Puts haproxy's error messages into the output that the skip message below quotes.
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    // -db keeps haproxy in the foreground, so the process started here is the one that is watched
    // and killed.
    proxy.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"), configFile});
    if (!proxy.waitForStarted(5000))
        QSKIP("haproxy cannot run here");
    auto listening = [&](quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    };
    // Also ends when haproxy exits, for instance over a configuration it does not accept, so that
    // case is skipped at once and not after 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((listening(all) && listening(one)) || proxy.state() == QProcess::NotRunning, 10000);
    if (proxy.state() == QProcess::NotRunning)
        QSKIP(qPrintable(QStringLiteral("haproxy cannot run here: ") + QString::fromLocal8Bit(proxy.readAll())));
    // Created after the probes, so the log searched below starts with the test's own requests.
    LogCapture log;
    auto from = [](int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); };
    // Trusts the first receiver's certificate alone, so it is meant for the port that leads there.
    // -1 stands for a failed connection as well as a missing answer.
    auto post = [&](quint16 port, int client, const QByteArray &body) {
        RawClient c(port, receivers[0]->cert.certPath, from(client));
        if (!c.connect(5000))
            return -1;
        c.send(reportRequest(body, "Connection: close\r\n"));
        return c.read(5000).status;
    };
    // The receivers' certificates differ; the client trusts the one it meets.
    for (auto &r : receivers) {
        QFile mine(r->cert.certPath);
        QVERIFY(mine.open(QIODevice::ReadOnly));
        // Opened for appending, so after three rounds the file holds all three certificates, and a
        // client that trusts it can meet any receiver.
        QFile shared(receivers[0]->cert.certPath + QStringLiteral(".all"));
        QVERIFY(shared.open(QIODevice::Append));
        shared.write(mine.readAll());
    }
    auto postAny = [&](int client, const QByteArray &body) {
        RawClient c(all, receivers[0]->cert.certPath + QStringLiteral(".all"), from(client));
        if (!c.connect(5000))
            return -1;
        c.send(reportRequest(body, "Connection: close\r\n"));
        return c.read(5000).status;
    };

    // Reports go through, to every receiver.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(postAny(2, goodReportBody(QStringLiteral("a1B2cAA-%1").arg(i))), 200);
    int stored = 0;
    for (auto &r : receivers) {
        // At least one and not exactly three: the test relies on the spread, not on where the
        // round robin stood when it began.
        QVERIFY(r->store().count() >= 1);
        stored += r->store().count();
    }
    QCOMPARE(stored, 9);

    // Each receiver sees the client's address, not the balancer's.
    QCOMPARE(postAny(5, goodReportBody().replace("pwd=", "pwd=x")), 403);
    // The log line may come after the client has its answer, so it is given 2 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.captured().join(QLatin1Char('\n')).contains(QLatin1String("refused report from 127.0.0.5 (Ucode")), 2000);
    QVERIFY(!log.captured().join(QLatin1Char('\n')).contains(QLatin1String("refused report from 127.0.0.1 ")));

    // One installation's wrong password, all through one kept-alive
    // connection, then another installation at the same address, spread
    // over the three receivers: none of its reports is refused.
    {
        // In TCP mode a connection stays with the receiver it was given, so all 40 attempts meet
        // the same count. Over separate connections they would be shared out among three counts.
        RawClient c(all, receivers[0]->cert.certPath + QStringLiteral(".all"), from(6));
        QVERIFY(c.connect(5000));
        QList<int> statuses;
        for (int i = 0; i < 40; ++i) {
            c.send(reportRequest(goodReportBody().replace("pwd=", "pwd=x")));
            statuses << c.read(5000).status;
        }
        // The burst of 3 set above, and 40 - 3 = 37 refused without a password check.
        QCOMPARE(statuses.count(403), 3);
        QCOMPARE(statuses.count(429), 37);
    }
    for (int i = 0; i < 30; ++i)
        QCOMPARE(postAny(6, reportBodyFrom("zz9y8AA", QStringLiteral("zz9y8AA-%1").arg(i))), 200);

    // The per-address cap of the first receiver counts the clients.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawClient>(one, receivers[0]->cert.certPath, from(8)));
        QVERIFY(held.back()->connect(5000));
    }
    RawClient third(one, receivers[0]->cert.certPath, from(8));
    QVERIFY(!third.connect(5000));
    QCOMPARE(post(one, 9, goodReportBody(QStringLiteral("a1B2cAA-one"))), 200);

    proxy.kill();
    // Waits for the process to be gone before proxy and the directory with its configuration are
    // destroyed.
    proxy.waitForFinished(5000);
}

// Runs with a QCoreApplication, so the event loop and sockets work without a display.
QTEST_GUILESS_MAIN(TestReceiverBalancer)
#include "tst_receiverbalancer.moc"
