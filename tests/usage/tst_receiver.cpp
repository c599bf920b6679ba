// The usage receiver over real HTTPS on loopback: what it refuses, what it
// stores, and the program around it.
#include "core/usagewire.h"
#include "testsupport.h"
#include "core/sectioncatalogue.h"
#include "csvexport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>
#include <algorithm>

using namespace ardevo;
using namespace ardevo::test;

namespace {

using Fields = QList<QPair<QString, QString>>;

// The result is compact JSON without spaces, which the text replacements in the data rows rely on.
// Scores are QJsonValue, not int, so a row can pass -1, 1.5 or the string "3" unchanged.
QString sectionsJson(const QList<QPair<QString, QJsonValue>> &entries)
{
    QJsonArray arr;
    for (const auto &[name, score] : entries)
        arr.append(QJsonObject{{QStringLiteral("score"), score}, {QStringLiteral("name"), name}});
    return QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact));
}

// Catalogue order is kept, and callers index into it. The list is empty on the first pass only, so
// allSections(4) yields 4 for the first section and 0 for the rest.
QList<QPair<QString, QJsonValue>> allSections(int firstScore = 0)
{
    QList<QPair<QString, QJsonValue>> out;
    for (const Section &s : SectionCatalogue::packaged().sections())
        out.append({s.code, out.isEmpty() ? firstScore : 0});
    return out;
}

// Names and values are both escaped, so a + or & inside a value cannot be read as form syntax:
// they go out as %2B and %26. A space becomes %20, not a plus.
QByteArray encode(const Fields &fields)
{
    QByteArray body;
    for (const auto &[k, v] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return body;
}

// The rows vary this baseline, so a refusal can be put down to what they changed. The user and
// password must match the account LoopbackReceiver is set up with, and accepts() looks for the
// first section's 4.
Fields goodFields()
{
    return {{QStringLiteral("servername"), QStringLiteral("localhost")},
            {QStringLiteral("username"), QStringLiteral("fieldapp")},
            {QStringLiteral("pwd"), QStringLiteral("k7#Qw+9z&L=p")},
            {QStringLiteral("db"), QStringLiteral("usage")},
            {QStringLiteral("scoreData"), sectionsJson(allSections(4))},
            {QStringLiteral("Ucode"), QStringLiteral("a1B2cAA")}};
}

// Replaces the value in place, keeping the field order, or appends the field if the key is absent.
// It cannot produce a repeated field, so the row that needs one appends raw text.
Fields with(Fields f, const QString &key, const QString &value)
{
    for (auto &p : f)
        if (p.first == key) {
            p.second = value;
            return f;
        }
    f.append({key, value});
    return f;
}

Fields without(Fields f, const QString &key)
{
    f.removeIf([&](const auto &p) { return p.first == key; });
    return f;
}

const QByteArray kForm = "application/x-www-form-urlencoded";

} // namespace

// Qt Test runs init() and cleanup() around each data row, so every row has its own directory,
// receiver and store, and counts start from 0. The _data slots run outside that pair, while m_dir
// and m_receiver are null, so they may use only the free helpers above.
class TestReceiver : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusesAndStoresNothing_data();
    void refusesAndStoresNothing();
    void accepts_data();
    void accepts();
    void otherPathsAndMethodsStoreNothing();
    void repeatedReportIsStoredOnce();
    void exportsCsv();
    void csvCells_data();
    void csvCells();
    void configuration_data();
    void configuration();
    void programReceivesAndExports();
    void postgresStore();

private:
    int post(const QByteArray &contentType, const QByteArray &body,
             const QString &path = QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size())),
             const QByteArray &verb = "POST");

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackReceiver> m_receiver;
    QNetworkAccessManager m_nam;
};

void TestReceiver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_receiver = std::make_unique<LoopbackReceiver>(m_dir->path());
    QVERIFY(m_receiver->start() != 0);
}

void TestReceiver::cleanup()
{
    // m_nam outlives each receiver and may still hold a connection to this one. Dropping it keeps
    // the next test from starting with a connection to a server that is gone.
    m_nam.clearConnectionCache();
    m_receiver.reset();
    m_dir.reset();
}

// Sends one request and runs a local event loop until it ends. Returns the HTTP status, -1 if
// nothing finished within 10 seconds, or 0 if the exchange ended without an HTTP answer, as after
// a failed TLS handshake. The tests expect neither -1 nor 0, so both make them fail.
int TestReceiver::post(const QByteArray &contentType, const QByteArray &body, const QString &path,
                       const QByteArray &verb)
{
    QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1%2").arg(m_receiver->port()).arg(path)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The receiver's certificate is trusted for this request alone, so verification stays switched
    // on and the handshake can still succeed.
    tls.addCaCertificates(QSslCertificate::fromPath(m_receiver->cert.certPath));
    req.setSslConfiguration(tls);
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_nam.sendCustomRequest(req, verb, body);
    // The spy is attached before the event loop runs again, so the finished signal cannot slip by
    // before wait() starts.
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(10000))
        return -1;
    // Deletion waits for the event loop, so the reply can still be read on the next line.
    reply->deleteLater();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The statuses form three groups: 403 for the account, 400 for the form and its values, 413 for
// size. Apart from the empty body, each row departs from the accepted form in one respect.
void TestReceiver::refusesAndStoresNothing_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const Fields good = goodFields();
    auto row = [&](const char *name, const Fields &f, int status) {
        QTest::newRow(name) << kForm << encode(f) << status;
    };
    row("wrong password", with(good, QStringLiteral("pwd"), QStringLiteral("k7#Qw+9z&L=q")), 403);
    row("password prefix", with(good, QStringLiteral("pwd"), QStringLiteral("k7#Qw+9z&L=")), 403);
    // encode() writes this space as %20 and the real plus as %2B, so the receiver must still tell
    // the two apart after decoding.
    row("password with a space for the plus",
        with(good, QStringLiteral("pwd"), QStringLiteral("k7#Qw 9z&L=p")), 403);
    row("wrong user", with(good, QStringLiteral("username"), QStringLiteral("root")), 403);
    // A missing credential gives 403, like a wrong one, not 400. The empty body below also lacks
    // Ucode and scoreData, yet it is the account that decides its answer.
    row("no password field", without(good, QStringLiteral("pwd")), 403);
    row("no user field", without(good, QStringLiteral("username")), 403);
    QTest::newRow("empty body") << kForm << QByteArray() << 403;

    // The accepted form has seven characters and ends in AA, as in a1B2cAA. This one has six, the
    // next has eight, and the one after has the right length but the wrong ending.
    row("Ucode too short", with(good, QStringLiteral("Ucode"), QStringLiteral("a1B2AA")), 400);
    row("Ucode too long", with(good, QStringLiteral("Ucode"), QStringLiteral("a1B2cdAA")), 400);
    row("Ucode without AA", with(good, QStringLiteral("Ucode"), QStringLiteral("a1B2cAB")), 400);
    row("Ucode with punctuation", with(good, QStringLiteral("Ucode"), QStringLiteral("a1'2cAA")), 400);
    // Seven characters, though eight bytes in UTF-8. A Unicode-aware letter test would pass the
    // accented e, so the letters have to be limited to ASCII.
    row("Ucode with a non-ASCII letter", with(good, QStringLiteral("Ucode"), QStringLiteral("a1B2\u00e9AA")),
        400);
    row("no Ucode", without(good, QStringLiteral("Ucode")), 400);

    row("scoreData not JSON", with(good, QStringLiteral("scoreData"), QStringLiteral("[{\"score\":1,")), 400);
    row("scoreData an object",
        with(good, QStringLiteral("scoreData"), QStringLiteral("{\"score\":1,\"name\":\"AFS1\"}")), 400);
    auto scores = allSections();
    row("no sections", with(good, QStringLiteral("scoreData"), QStringLiteral("[]")), 400);
    auto beyond = scores;
    beyond.append({QStringLiteral("NEW99"), 1});
    row("a section this receiver does not know yet",
        with(good, QStringLiteral("scoreData"), sectionsJson(beyond)), 400);
    // The list keeps its length but now lacks its second section. Missing sections are accepted,
    // as the older catalogue row in accepts_data() shows, so the refusal comes from the repeated
    // name.
    auto dup = scores;
    dup[1].first = dup[0].first;
    row("a name twice", with(good, QStringLiteral("scoreData"), sectionsJson(dup)), 400);
    auto unknown = scores;
    unknown[2].first = QStringLiteral("DROP TABLE reports");
    row("an unknown name", with(good, QStringLiteral("scoreData"), sectionsJson(unknown)), 400);
    auto negative = scores;
    negative[3].second = -1;
    row("a negative score", with(good, QStringLiteral("scoreData"), sectionsJson(negative)), 400);
    auto fraction = scores;
    fraction[3].second = 1.5;
    row("a fractional score", with(good, QStringLiteral("scoreData"), sectionsJson(fraction)), 400);
    auto text = scores;
    text[3].second = QStringLiteral("3");
    row("a score as text", with(good, QStringLiteral("scoreData"), sectionsJson(text)), 400);
    // A whole number, so a test for fractions lets it pass, but 1e12 is beyond a 32-bit int, whose
    // largest value is 2147483647.
    auto huge = scores;
    huge[3].second = 1e12;
    row("a score beyond any count", with(good, QStringLiteral("scoreData"), sectionsJson(huge)), 400);
    // This edits the compact text to give the AFS1 entry a third member. If the catalogue lost
    // AFS1, the replacement would change nothing and the row would no longer be refused.
    row("an extra member",
        with(good, QStringLiteral("scoreData"),
             sectionsJson(scores).replace(QStringLiteral("\"name\":\"AFS1\""),
                                          QStringLiteral("\"name\":\"AFS1\",\"x\":1"))),
        400);
    row("no scoreData", without(good, QStringLiteral("scoreData")), 400);
    row("no servername", without(good, QStringLiteral("servername")), 400);
    row("no db", without(good, QStringLiteral("db")), 400);
    row("reportId with a quote", with(good, QStringLiteral("reportId"), QStringLiteral("a1B2cAA-1'")), 400);
    row("empty reportId", with(good, QStringLiteral("reportId"), QString()), 400);

    QTest::newRow("broken percent escape") << kForm << (encode(good) + "&x=%G1") << 400;
    // Both Ucode values are well formed, so it is the repetition that is refused, not either
    // value.
    QTest::newRow("a field twice") << kForm << (encode(good) + "&Ucode=b1B2cAA") << 400;
    // The escapes are valid, but the bytes FF and FE never occur in UTF-8, so the decoded text is
    // not.
    QTest::newRow("not UTF-8") << kForm << (encode(good) + "&x=%FF%FE") << 400;
    QTest::newRow("JSON body") << QByteArray("application/json") << encode(good) << 400;
    QTest::newRow("no content type") << QByteArray() << encode(good) << 400;
    // Each x goes out as one byte, so the body is over 9000 bytes. Apart from its size, pad would
    // be ignored as an unknown field.
    QTest::newRow("over the size limit")
        << kForm << encode(with(good, QStringLiteral("pad"), QString(9000, QLatin1Char('x')))) << 413;
}

void TestReceiver::refusesAndStoresNothing()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QCOMPARE(post(contentType, body), status);
    QCOMPARE(m_receiver->store().count(), 0);
}

void TestReceiver::accepts_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    const Fields good = goodFields();
    QTest::newRow("as the app sends it") << kForm << encode(good);
    // The database fields are taken as sent and never acted on.
    QTest::newRow("servername and db naming elsewhere")
        << kForm
        << encode(with(with(good, QStringLiteral("servername"), QStringLiteral("db.example.org;host=evil")),
                       QStringLiteral("db"), QStringLiteral("other'; DROP TABLE reports; --")));
    QTest::newRow("charset on the content type")
        << QByteArray("application/x-www-form-urlencoded; charset=UTF-8") << encode(good);
    QTest::newRow("with a report id")
        << kForm
        << encode(with(good, QStringLiteral("reportId"), QStringLiteral("a1B2cAA-20250910T083000-1")));
    // Compact JSON has no spaces, so they are first put in after the commas. encode() makes them
    // %20, and the last replace turns those into plus signs. No other field contains a space.
    QTest::newRow("spaces encoded as plus")
        << kForm
        << encode(with(good, QStringLiteral("scoreData"),
                       sectionsJson(allSections(4)).replace(QStringLiteral(","), QStringLiteral(", "))))
               .replace("%20", "+");
    QTest::newRow("a field the receiver does not know")
        << kForm << encode(with(good, QStringLiteral("build"), QStringLiteral("1.2")));
    // An app whose catalogue is older than the receiver's lists fewer
    // sections, in any order: the others are stored as 0.
    auto older = allSections(4).mid(0, 12);
    std::reverse(older.begin(), older.end());
    QTest::newRow("an older catalogue's sections")
        << kForm << encode(with(good, QStringLiteral("scoreData"), sectionsJson(older)));
}

// Columns follow the CSV export: id, time received, Ucode, reportId, then one for each catalogue
// section. The 4 from the form is therefore at index 4, and indexes from 5 up must be 0, including
// sections the sender left out.
void TestReceiver::accepts()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QCOMPARE(post(contentType, body), 200);
    const auto rows = exportedRows(m_receiver->store());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][2], QStringLiteral("a1B2cAA"));
    QCOMPARE(rows[0][4], QStringLiteral("4"));
    QCOMPARE(rows[0].size(), 4 + SectionCatalogue::packaged().size());
    for (qsizetype i = 5; i < rows[0].size(); ++i)
        QCOMPARE(rows[0][i], QStringLiteral("0"));
    // The store really is the configured one.
    QVERIFY(QFile::exists(m_receiver->config.dbPath));
}

void TestReceiver::otherPathsAndMethodsStoreNothing()
{
    const QByteArray body = encode(goodFields());
    QCOMPARE(post(kForm, body, QStringLiteral("/TSdatabases/testReceiver7esXphp")), 404);
    QCOMPARE(post(kForm, body, QStringLiteral("/")), 404);
    // The exact code is left open for a wrong verb. A -1 or 0 from post() fails here too, so a
    // real HTTP error is needed.
    QVERIFY(post(kForm, body, QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size())),
                 "PUT") >= 400);
    QVERIFY(post(QByteArray(), QByteArray(),
                 QString::fromLatin1(kReportPath.data(), qsizetype(kReportPath.size())), "GET") >= 400);
    QCOMPARE(m_receiver->store().count(), 0);
}

// The two bodies differ only in reportId, so that alone marks a repeat. The repeat is answered 200
// like the first, so its sender sees success, and three posts leave two rows.
void TestReceiver::repeatedReportIsStoredOnce()
{
    const QByteArray first =
        encode(with(goodFields(), QStringLiteral("reportId"), QStringLiteral("a1B2cAA-1")));
    const QByteArray second =
        encode(with(goodFields(), QStringLiteral("reportId"), QStringLiteral("a1B2cAA-2")));
    QCOMPARE(post(kForm, first), 200);
    QCOMPARE(post(kForm, first), 200);
    QCOMPARE(post(kForm, second), 200);
    QCOMPARE(m_receiver->store().count(), 2);
}

void TestReceiver::exportsCsv()
{
    // Position 4 is AFS1 and position 9 is volta. Four columns precede the scores in the CSV, so
    // they land at 8 and 13; mid(4) below removes those four and the positions match again.
    auto scores = allSections();
    scores[4].second = 3;
    scores[9].second = 1;
    QCOMPARE(post(kForm, encode(with(with(goodFields(), QStringLiteral("scoreData"), sectionsJson(scores)),
                                     QStringLiteral("reportId"), QStringLiteral("a1B2cAA-7")))),
             200);
    QCOMPARE(post(kForm, encode(with(goodFields(), QStringLiteral("Ucode"), QStringLiteral("ZZZZZAA")))),
             200);

    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(m_receiver->store().exportCsv(buf, &error));
    const QList<QByteArray> lines = buf.data().split('\n');
    QCOMPARE(lines[0].trimmed(), QByteArray("id,received,Ucode,reportId,SFS9,SFS10,AGS2,AGS3,AFS1,AFS4,HLS6,"
                                            "HLS7,THERM,volta,resis,conti,man1m,man2m"));
    const QList<QByteArray> first = lines[1].trimmed().split(',');
    QCOMPARE(first.size(), 18);
    QCOMPARE(first[2], QByteArray("a1B2cAA"));
    QCOMPARE(first[3], QByteArray("a1B2cAA-7"));
    QCOMPARE(first.mid(4), QByteArray("0,0,0,0,3,0,0,0,0,1,0,0,0,0").split(','));
    const QDateTime received = QDateTime::fromString(QString::fromLatin1(first[1]), Qt::ISODate);
    QVERIFY(received.isValid());
    // Without a UTC marker in the text, Qt would parse it as local time, so this checks that the
    // marker is written.
    QCOMPARE(received.timeSpec(), Qt::UTC);
    const QList<QByteArray> second = lines[2].trimmed().split(',');
    QCOMPARE(second[2], QByteArray("ZZZZZAA"));
    QCOMPARE(second[3], QByteArray());
}

void TestReceiver::csvCells_data()
{
    // A spreadsheet reads a cell that starts with = + - or @ as a formula: it
    // is quoted and led by an apostrophe so it stays text.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << QStringLiteral("a1B2cAA-7") << QStringLiteral("a1B2cAA-7");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("a reportId with a minus first") << QStringLiteral("-2-3") << QStringLiteral("\"'-2-3\"");
    QTest::newRow("equals") << QStringLiteral("=1+2") << QStringLiteral("\"'=1+2\"");
    QTest::newRow("plus") << QStringLiteral("+1") << QStringLiteral("\"'+1\"");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("\"'@SUM(A1)\"");
    QTest::newRow("a comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
    QTest::newRow("a quote") << QStringLiteral("a\"b") << QStringLiteral("\"a\"\"b\"");
    // Only a leading sign triggers the apostrophe, so this value needs neither that nor quotes.
    QTest::newRow("a minus inside") << QStringLiteral("a-b") << QStringLiteral("a-b");
}

void TestReceiver::csvCells()
{
    QFETCH(QString, value);
    QFETCH(QString, cell);
    QCOMPARE(CsvExport::field(value), cell);
}

void TestReceiver::configuration_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("valid");
    const QString tls = QStringLiteral("[tls]\ncertificate=c.pem\nkey=k.pem\n");
    const QString account = QStringLiteral("[account]\nusername=u\npassword=p\n");
    QTest::newRow("complete") << tls + account << true;
    QTest::newRow("no TLS files") << account << false;
    QTest::newRow("no account password") << tls + QStringLiteral("[account]\nusername=u\n") << false;
    QTest::newRow("unknown database driver")
        << tls + account + QStringLiteral("[database]\ndriver=QMYSQL\n") << false;
    QTest::newRow("PostgreSQL without a database name")
        << tls + account + QStringLiteral("[database]\ndriver=QPSQL\n") << false;
    // The driver name is in small letters here and still accepted, so its case does not matter.
    QTest::newRow("PostgreSQL") << tls + account + QStringLiteral("[database]\ndriver=qpsql\nname=usage\n")
                                << true;
    QTest::newRow("listen address not an IP")
        << tls + account + QStringLiteral("[listen]\naddress=localhost\n") << false;
}

void TestReceiver::configuration()
{
    QFETCH(QString, ini);
    QFETCH(bool, valid);
    const QString path = m_dir->filePath(QStringLiteral("r.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini.toUtf8());
    f.close();
    QString error;
    const auto config = loadReceiverConfig(path, &error);
    QCOMPARE(config.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
    // No valid row sets an address or a database path, so all of them share these defaults, the
    // PostgreSQL row included.
    if (config) {
        // Loopback unless told otherwise; files next to the configuration.
        QCOMPARE(config->listenAddress, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(config->certificateFile, m_dir->filePath(QStringLiteral("c.pem")));
        QCOMPARE(config->dbPath, m_dir->filePath(QStringLiteral("reports.sqlite")));
    }
}

// Runs the built program as three processes: one receives a report, one exports it from the same
// database, and one is given a configuration that does not exist. The LoopbackReceiver from init()
// only lends its certificate and key here.
void TestReceiver::programReceivesAndExports()
{
    const QString cfg = m_dir->filePath(QStringLiteral("program.ini"));
    {
        QFile f(cfg);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[tls]\ncertificate=%1\nkey=%2\n[listen]\nport=0\n"
                               "[account]\nusername=fieldapp\npassword=\"k7#Qw+9z&L=p\"\n"
                               "[database]\npath=program.sqlite\n")
                    .arg(m_receiver->cert.certPath, m_receiver->cert.keyPath)
                    .toUtf8());
    }
    QProcess program;
    program.start(QStringLiteral(RECEIVER_PROGRAM), {QStringLiteral("--config"), cfg});
    QVERIFY(program.waitForStarted());
    // Output may arrive in pieces, so this waits for a whole line. If the program stays silent or
    // ends, its error output becomes the failure message.
    while (!program.canReadLine())
        QVERIFY2(program.waitForReadyRead(10000), program.readAllStandardError().constData());
    const QString line = QString::fromUtf8(program.readLine()).trimmed();
    QVERIFY2(line.startsWith(QLatin1String("ardevo-receiver listening on https://127.0.0.1:")),
             qPrintable(line));
    const int port = line.section(QLatin1Char(':'), -1).toInt();
    QVERIFY(port > 0);

    QNetworkRequest req(QUrl(QStringLiteral("https://localhost:%1%2")
                                 .arg(port)
                                 .arg(QLatin1String(kReportPath.data(), qsizetype(kReportPath.size())))));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(m_receiver->cert.certPath));
    req.setSslConfiguration(tls);
    req.setHeader(QNetworkRequest::ContentTypeHeader, kForm);
    QNetworkReply *reply = m_nam.post(req, encode(goodFields()));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
    // kill() leaves no time for an orderly shutdown, so the report has to be in the database by
    // the time 200 is sent. Waiting for the end keeps the exporter from running beside this
    // process.
    program.kill();
    QVERIFY(program.waitForFinished());

    const QString csv = m_dir->filePath(QStringLiteral("out.csv"));
    QProcess exporter;
    exporter.start(QStringLiteral(RECEIVER_PROGRAM),
                   {QStringLiteral("--config"), cfg, QStringLiteral("--export-csv"), csv});
    QVERIFY(exporter.waitForFinished(10000));
    QCOMPARE(exporter.exitCode(), 0);
    QFile out(csv);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = out.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].contains(",a1B2cAA,"));

    QProcess refused;
    refused.start(QStringLiteral(RECEIVER_PROGRAM),
                  {QStringLiteral("--config"), m_dir->filePath(QStringLiteral("missing.ini"))});
    QVERIFY(refused.waitForFinished(10000));
    QCOMPARE(refused.exitCode(), 2);
}

void TestReceiver::postgresStore()
{
    // Declared before pg, so that the server object is destroyed before its directory is removed.
    QTemporaryDir pgDir;
    LoopbackPostgres pg;
    QString whyNot;
    if (!pg.start(pgDir.path(), &whyNot))
        QSKIP(qPrintable(whyNot));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("pg")));
    // The new receiver is built before the old one is destroyed, so a subdirectory of its own
    // keeps their files apart.
    m_receiver = std::make_unique<LoopbackReceiver>(m_dir->filePath(QStringLiteral("pg")));
    pg.configure(m_receiver->config);
    QVERIFY(m_receiver->start() != 0);

    const QByteArray report =
        encode(with(goodFields(), QStringLiteral("reportId"), QStringLiteral("a1B2cAA-20250910T083000-1")));
    QCOMPARE(post(kForm, report), 200);
    QCOMPARE(post(kForm, report), 200); // a repeat
    QCOMPARE(post(kForm, encode(with(goodFields(), QStringLiteral("Ucode"), QStringLiteral("x'); --AA")))),
             400);
    QCOMPARE(post(kForm, encode(goodFields())), 200);
    const auto rows = exportedRows(m_receiver->store());
    // Of the four posts, the repeat and the refused one add nothing, which leaves two rows.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][3], QStringLiteral("a1B2cAA-20250910T083000-1"));
    QCOMPARE(rows[0][4], QStringLiteral("4"));
    QCOMPARE(rows[1][3], QString());
    // Nothing was written to the SQLite default.
    QVERIFY(!QFile::exists(m_receiver->config.dbPath));
    // pg is a local and is destroyed when this function returns, while cleanup() would reset
    // m_receiver only after that.
    m_receiver.reset(); // close the connection before the server goes
}

QTEST_GUILESS_MAIN(TestReceiver)
#include "tst_receiver.moc"
