// The usage counter end to end: periods, counts on a real store, and reports
// delivered to a real receiver on loopback.
#include "core/sectioncatalogue.h"
#include "core/timesource.h"
#include "core/usagestore.h"
#include "testsupport.h"
#include "usage/reportuploader.h"
#include "usage/usagesetup.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <ctime>

using namespace ardevo;
using namespace ardevo::test;

namespace {

// Builds a local time, midnight unless told otherwise. The expected period boundaries are
// wall-clock times, so they hold in the zone that main() sets.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Plays back chosen draws so that single characters of a code can be checked.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(QList<double> draws) : m_draws(std::move(draws)) {}
    // Draws are handed out front to back; once the list is used up, further draws are 0.0.
    double next() override { return m_draws.isEmpty() ? 0.0 : m_draws.takeFirst(); }

private:
    QList<double> m_draws;
};

// Gives the position of a section in an exported row. AFS1 has catalogue index 4, so its count is
// in column 8. An unknown code gives -1, which is no valid index into a row, so callers must pass
// codes from the packaged catalogue.
int column(const char *section)
{
    const qsizetype i = SectionCatalogue::packaged().indexOfCode(QString::fromLatin1(section));
    return i < 0 ? -1 : int(4 + i); // after id, received, Ucode, reportId
}

// A receiver that answers every report with one canned reply, over TLS with
// the loopback receiver's certificate.
class CannedReceiver : public QObject {
public:
    // The raw HTTP response, from status line to closing blank line, sent as it stands. Set it
    // before the first report arrives.
    QByteArray reply;
    // Counts complete requests. It goes up before the reply is written, so a test that has seen
    // the count rise must still wait for the counter to finish its upload.
    int reports = 0;

    // Returns the port picked by the system, or 0 if listening failed. The TLS configuration is
    // set before listen(), so the first connection already uses the certificate. The key is read
    // as an elliptic-curve key and must belong to that certificate.
    quint16 start(const ThrowAwayCert &cert)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(cert.certPath).value(0));
        QFile key(cert.keyPath);
        key.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may find several connections waiting, so the queue is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A request can arrive in pieces over several readyRead signals, so each
                // connection gathers its bytes in a buffer of its own. The buffer is freed when
                // its socket is destroyed.
                auto *buffer = new QByteArray;
                connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // The blank line ends the headers. With the marker at offset 200 and a
                    // Content-Length of 50, the request is complete at 254 bytes: 200, 4 for the
                    // marker and 50 of body. Until then the handler returns and waits for more.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
                    // Without a Content-Length header the capture is empty and converts to 0, so
                    // the headers alone count as a complete request.
                    const int body = length.match(QString::fromLatin1(buffer->left(end))).captured(1).toInt();
                    if (buffer->size() < end + 4 + body)
                        return;
                    ++reports;
                    socket->write(reply);
                    // Closing waits until the reply has been written out. The buffer is not
                    // emptied, so a connection serves a single report.
                    socket->disconnectFromHost();
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
    }

private:
    QSslServer m_server;
};

} // namespace

// Drives a UseCounter by hand: UseUpdate() counts a use, m_time moves the clock, and
// readCurrentData() makes the check that may close the period and send. Signals tell how delivery
// went, and receivedRows() shows what the receiver really stored. init() gives every test a new
// folder, store and receiver. Destroying a counter and calling counter() again opens the same
// store, which plays a restart of the app. Delivery is asynchronous, so tests wait on signals
// before they look at the receiver.
class TestUseCounter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstRunStartsAPeriod();
    void nextSendTime_data();
    void nextSendTime();
    void reportAfterThePeriod();
    void noUsesSendsNothingAndChecksAgain();
    void unknownKeyStoresTheListUnchanged();
    void sectionAddedToTheCatalogueKeepsStoredCounts();
    void userCodeCharacter_data();
    void userCodeCharacter();
    void userCodeShapeOverManyDraws();
    void userCodeIsMadeOnce();
    void countsSurviveARestart();
    void countsSurviveAKill();
    void countsSurviveAKillAtAnyMoment();
    void damagedStoreHeals_data();
    void damagedStoreHeals();
    void refusedReportStepsAside();
    void answersThatEndOrPauseDelivery_data();
    void answersThatEndOrPauseDelivery();
    void receiverDownKeepsReportsUntilDelivered();
    void untrustedReceiverKeepsTheReport();
    void unconfiguredUploadKeepsTheReport();
    void cadenceContinuesAfterTheTable();
    void clearingRecordARemovesAllItsKeys();

private:
    UsageSettings settingsFor(const LoopbackReceiver &r) const;
    std::unique_ptr<UseCounter> counter(const UsageSettings &s);
    QList<QStringList> receivedRows() { return exportedRows(m_receiver->store()); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LoopbackReceiver> m_receiver;
    // An existing counter sees changes to this clock, so a test can move time on without building
    // a new one.
    ManualTime m_time;
    // The seed is fixed, which makes a full run repeatable. init() does not reset the generator,
    // so a test run on its own draws other codes than it does within the full run.
    SeededRandom m_random{20250910};
    QString m_storePath;
};

// The clock starts on 10 September 2025, inside a period that ends on 18 September; many dates in
// the tests below are chosen around that boundary.
void TestUseCounter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_storePath = m_dir->filePath(QStringLiteral("usage.sqlite"));
    m_receiver = std::make_unique<LoopbackReceiver>(m_dir->path());
    QVERIFY(m_receiver->start() != 0);
    m_time.set(at(2025, 9, 10, 8, 30));
}

// The receiver was given this folder to work in, so it goes before the folder is deleted.
void TestUseCounter::cleanup()
{
    m_receiver.reset();
    m_dir.reset();
}

// Settings that reach the given receiver and trust its certificate through extraCaFile. The port
// is read at the time of the call, so the receiver must be running by then.
UsageSettings TestUseCounter::settingsFor(const LoopbackReceiver &r) const
{
    UsageSettings s;
    s.host = QStringLiteral("localhost");
    s.port = r.port();
    s.username = r.config.accountUser;
    s.password = r.config.accountPassword;
    s.db = QStringLiteral("usage");
    s.extraCaFile = r.cert.certPath;
    return s;
}

// Opens the same store file on each call within a test. End the previous counter first when a
// restart is meant.
std::unique_ptr<UseCounter> TestUseCounter::counter(const UsageSettings &s)
{
    return createUseCounter(s, m_time, m_random, m_storePath);
}

void TestUseCounter::firstRunStartsAPeriod()
{
    auto c = counter(settingsFor(*m_receiver));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{5}AA$")).match(c->userCode()).hasMatch());
    QCOMPARE(c->store().value(UseCounter::recordC, QStringLiteral("storedUserID")), c->userCode());
    // The clock stands at 10 September, and the next boundary after it is the 18th at midnight.
    QCOMPARE(c->storedNextSendTime(), at(2025, 9, 18));
    QCOMPARE(c->store().value(UseCounter::recordA, QStringLiteral("storedFirstDate")),
             at(2025, 9, 10, 8, 30).toString(Qt::ISODateWithMs));
    QCOMPARE(c->sections().size(), 14);
    for (const auto &s : c->sections())
        QCOMPARE(s.score, 0);
    QCOMPARE(c->queuedReports(), 0);
}

// Boundaries come from a table that ends with P14, 1 March 2026 at 23:00, and then follow every
// fifteen days at the same hour. The last row checks this far out: 11 March 2027 is 375 days after
// P14, which is 25 steps of 15. A time exactly on a boundary, or before P0, finds no period and
// gives an invalid date.
void TestUseCounter::nextSendTime_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected"); // invalid: none found

    QTest::newRow("between P0 and P1") << at(2025, 8, 10, 12) << at(2025, 8, 19);
    QTest::newRow("just after P6") << at(2025, 11, 2, 0, 1) << at(2025, 11, 16, 23);
    QTest::newRow("between P13 and P14") << at(2026, 2, 20) << at(2026, 3, 1, 23);
    QTest::newRow("before P0") << at(2025, 8, 1) << QDateTime();
    QTest::newRow("exactly on P3") << at(2025, 9, 18) << QDateTime();
    QTest::newRow("5 March 2026, after P14") << at(2026, 3, 5) << at(2026, 3, 16, 23);
    QTest::newRow("exactly fifteen days after P14") << at(2026, 3, 16, 23) << QDateTime();
    // Summer time starts on 29 March 2026; the boundary keeps its wall-clock hour.
    QTest::newRow("across the summer-time change") << at(2026, 3, 20) << at(2026, 3, 31, 23);
    QTest::newRow("a year on") << at(2027, 3, 1) << at(2027, 3, 11, 23);
}

void TestUseCounter::nextSendTime()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    // The clock is set before the counter exists, because a first run on an empty store works out
    // its send time at creation.
    m_time.set(now);
    auto c = counter(settingsFor(*m_receiver));
    QCOMPARE(c->storedNextSendTime(), expected);
}

// Follows one report all the way: the uses are counted, the boundary passes, the counts are copied
// and reset, and the receiver gets one row. UseUpdate() takes a section's key, here AFS1_, while
// reports and columns go by its code, AFS1.
void TestUseCounter::reportAfterThePeriod()
{
    auto c = counter(settingsFor(*m_receiver));
    for (int i = 0; i < 3; ++i)
        c->UseUpdate(QStringLiteral("AFS1_"));
    c->UseUpdate(QStringLiteral("volta"));
    // Taken before the check, since the check resets the scores and this text is compared with the
    // retained copy.
    const QString sent = c->sectionJson();

    m_time.set(at(2025, 9, 18, 7, 45));
    // The spy must exist before the check starts the upload, or an early signal would be missed.
    QSignalSpy delivered(c.get(), &UseCounter::reportDelivered);
    c->readCurrentData();
    // The counts are reset at once, before the receiver has answered.
    for (const auto &s : c->sections())
        QCOMPARE(s.score, 0);
    QCOMPARE(c->storedNextSendTime(), at(2025, 10, 3));
    // The text of the closed period is kept in recordB, apart from the running counts in recordA.
    QCOMPARE(c->store().value(UseCounter::recordB, QStringLiteral("retainedDataArray")), sent);
    QVERIFY(delivered.wait(10000));

    const auto rows = receivedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][2], c->userCode());
    for (const Section &s : SectionCatalogue::packaged().sections()) {
        const int expected = s.code == QLatin1String("AFS1") ? 3 : s.code == QLatin1String("volta") ? 1 : 0;
        QCOMPARE(rows[0][column(s.code.toLatin1().constData())].toInt(), expected);
    }
    QCOMPARE(c->queuedReports(), 0);

    // A second activation in the new period sends nothing more.
    c->UseUpdate(QStringLiteral("THERM"));
    c->readCurrentData();
    // Nothing was started, although THERM now has a count: the new period runs until 3 October.
    QVERIFY(!c->isUploading());
    QCOMPARE(receivedRows().size(), 1);
}

// With no uses, a passed boundary stays in place instead of moving on. The next check after the
// first use therefore sends at once, here on 22 September, and only then does the boundary move to
// 3 October.
void TestUseCounter::noUsesSendsNothingAndChecksAgain()
{
    auto c = counter(settingsFor(*m_receiver));
    m_time.set(at(2025, 9, 20));
    QSignalSpy queued(c.get(), &UseCounter::reportQueued);
    c->readCurrentData();
    QCOMPARE(queued.count(), 0);
    QVERIFY(!c->isUploading());
    QCOMPARE(c->storedNextSendTime(), at(2025, 9, 18)); // still passed

    m_time.set(at(2025, 9, 21));
    c->readCurrentData();
    QCOMPARE(queued.count(), 0);

    c->UseUpdate(QStringLiteral("man2m"));
    m_time.set(at(2025, 9, 22));
    QSignalSpy delivered(c.get(), &UseCounter::reportDelivered);
    c->readCurrentData();
    QCOMPARE(queued.count(), 1);
    QVERIFY(delivered.wait(10000));
    const auto rows = receivedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][column("man2m")].toInt(), 1);
    QCOMPARE(c->storedNextSendTime(), at(2025, 10, 3));
}

// Keys must match exactly. SFS10_one merely begins with a known key, and SFS9 is a code whose key
// is SFS9_. Both are ignored like the empty key, and the stored text stays the same to the letter.
void TestUseCounter::unknownKeyStoresTheListUnchanged()
{
    auto c = counter(settingsFor(*m_receiver));
    c->UseUpdate(QStringLiteral("SFS10"));
    const auto before = c->store().value(UseCounter::recordA, QStringLiteral("storedDataArray"));
    const auto sectionsBefore = c->sections();
    for (const QString &key :
         {QStringLiteral("common"), QStringLiteral("SFS10_one"), QStringLiteral("SFS9"), QString()})
        c->UseUpdate(key);
    QCOMPARE(c->sections(), sectionsBefore);
    QCOMPARE(c->store().value(UseCounter::recordA, QStringLiteral("storedDataArray")), before);
}

// Stored counts must be matched to sections by name and not by position, so that a new catalogue
// entry does not shift them.
void TestUseCounter::sectionAddedToTheCatalogueKeepsStoredCounts()
{
    {
        auto c = counter(settingsFor(*m_receiver));
        c->UseUpdate(QStringLiteral("AFS1_"));
        c->UseUpdate(QStringLiteral("AFS1_"));
        c->UseUpdate(QStringLiteral("man2m"));
    }
    // The same store, read by a guide whose catalogue gained a section.
    QJsonObject doc;
    QJsonArray list;
    for (const Section &s : SectionCatalogue::packaged().sections())
        list.append(QJsonObject{{"code", s.code},
                                {"key", s.key},
                                {"kind", SectionCatalogue::kindName(s.kind)},
                                {"title", s.title},
                                {"colour", s.colour}});
    // Inserting at 3 moves AFS1 from index 4 to 5 and puts AGS3 at 4. Matching by position would
    // hand the two AFS1 uses to AGS3.
    list.insert(3, QJsonObject{{"code", "FIXT"},
                               {"key", "FIXT_"},
                               {"kind", "procedure"},
                               {"title", "Familia de prueba"},
                               {"colour", "#123456"}});
    doc.insert("sections", list);
    QString why;
    const auto grown = SectionCatalogue::fromJson(QJsonDocument(doc).toJson(), &why);
    QVERIFY2(grown, qPrintable(why));
    // Built directly, because createUseCounter() takes no catalogue. The counter opens the store
    // that the block above has already closed.
    UseCounter c(*grown, std::make_unique<UsageStore>(m_storePath), nullptr, m_time, m_random);
    QCOMPARE(c.sections().size(), SectionCatalogue::packaged().size() + 1);
    c.UseUpdate(QStringLiteral("FIXT_"));
    const auto &s = c.sections();
    QCOMPARE(s[3], (UseCounter::Section{1, QStringLiteral("FIXT")}));
    QCOMPARE(s[grown->indexOfCode(u"AFS1")].score, 2);
    QCOMPARE(s[grown->indexOfCode(u"man2m")].score, 1);
    // The JSON follows catalogue order, so the new section appears right after AGS2.
    QVERIFY(c.sectionJson().contains(
        QStringLiteral("{\"score\":0,\"name\":\"AGS2\"},{\"score\":1,\"name\":\"FIXT\"}")));
}

// The expected characters fit this arithmetic: multiply the draw by 100, round, subtract 75 if the
// result is 75 or more, and add 48 for the character code. Codes 58 to 64 then move on by 8, and
// 91 to 96 by 7, to skip punctuation. So 0.1 gives 58 and becomes 66, 'B'; 0.43 gives 91 and
// becomes 98, 'b'; 0.86 gives 86, then 11, then 59, and becomes 67, 'C'.
void TestUseCounter::userCodeCharacter_data()
{
    QTest::addColumn<double>("r");
    QTest::addColumn<QString>("character");
    QTest::newRow("0 gives '0'") << 0.0 << "0";
    QTest::newRow("0.09 gives '9'") << 0.09 << "9";
    QTest::newRow("0.1 is moved past the punctuation") << 0.1 << "B";
    QTest::newRow("0.17 gives 'A'") << 0.17 << "A";
    QTest::newRow("0.42 gives 'Z'") << 0.42 << "Z";
    QTest::newRow("0.43 is moved past the brackets") << 0.43 << "b";
    QTest::newRow("0.74 gives 'z'") << 0.74 << "z";
    QTest::newRow("0.75 wraps round to '0'") << 0.75 << "0";
    QTest::newRow("0.86 wraps and is moved on") << 0.86 << "C";
    QTest::newRow("0.125: a half rounds up") << 0.125 << "E";
    QTest::newRow("0.99999 is the highest draw") << 0.99999 << "I";
}

void TestUseCounter::userCodeCharacter()
{
    QFETCH(double, r);
    QFETCH(QString, character);
    // One draw for each of the five varying characters, so the same character must appear five
    // times before the fixed AA.
    ScriptedRandom random({r, r, r, r, r});
    auto c = createUseCounter(UsageSettings{}, m_time, random, m_storePath);
    QCOMPARE(c->userCode(), character.repeated(5) + QStringLiteral("AA"));
}

void TestUseCounter::userCodeShapeOverManyDraws()
{
    auto c = counter(UsageSettings{});
    const QRegularExpression shape(QStringLiteral("^[0-9A-Za-z]{5}AA$"));
    QSet<QChar> seen;
    // Makes 100,000 characters, far more than are needed to meet each of the 62 at least once, and
    // the fixed seed keeps the outcome repeatable.
    for (int i = 0; i < 20000; ++i) {
        const QString code = c->makeAcodes(QStringLiteral("x"));
        QVERIFY2(shape.match(code).hasMatch(), qPrintable(code));
        for (int k = 0; k < 5; ++k)
            seen.insert(code[k]);
    }
    // All 62 characters are reachable.
    QCOMPARE(seen.size(), 62);
}

void TestUseCounter::userCodeIsMadeOnce()
{
    QString first;
    {
        auto c = counter(UsageSettings{});
        first = c->userCode();
    }
    // A different seed, so a newly made code would differ from the first; equality shows that the
    // code came from the store.
    SeededRandom other(7);
    auto again = createUseCounter(UsageSettings{}, m_time, other, m_storePath);
    QCOMPARE(again->userCode(), first);
}

void TestUseCounter::countsSurviveARestart()
{
    {
        auto c = counter(settingsFor(*m_receiver));
        c->UseUpdate(QStringLiteral("HLS7_"));
        c->UseUpdate(QStringLiteral("HLS7_"));
        c->UseUpdate(QStringLiteral("conti"));
    }
    // Still inside the period that began on the 10th, so the counts must be carried over and not
    // reported.
    m_time.set(at(2025, 9, 12));
    auto c = counter(settingsFor(*m_receiver));
    QCOMPARE(c->sections()[7].score, 2);
    QCOMPARE(c->sections()[11].score, 1);
    // The period carried over too: it still ends on the 18th.
    QCOMPARE(c->storedNextSendTime(), at(2025, 9, 18));
}

// A separate process does the counting, so it can be killed without taking the test with it. It
// answers "ok" to each use, and whatever it has acknowledged must be found in the store
// afterwards.
void TestUseCounter::countsSurviveAKill()
{
    QProcess helper;
    helper.start(QStringLiteral(USAGE_KILL_HELPER), {m_storePath});
    QVERIFY(helper.waitForStarted());
    int acknowledged = 0;
    for (const char *key : {"AGS3_", "AGS3_", "resis", "AGS3_"}) {
        helper.write(QByteArray("use ") + key + "\n");
        // readyRead may bring part of a line, so the loop waits until a full one is there.
        while (!helper.canReadLine())
            QVERIFY(helper.waitForReadyRead(10000));
        QCOMPARE(helper.readLine().trimmed(), QByteArray("ok"));
        ++acknowledged;
    }
    helper.kill(); // SIGKILL: no destructor, no chance to flush anything
    QVERIFY(helper.waitForFinished());
    QCOMPARE(acknowledged, 4);

    auto c = counter(UsageSettings{});
    QCOMPARE(c->sections()[3].score, 3);
    QCOMPARE(c->sections()[10].score, 1);
}

// A period closes on time even when its report cannot be delivered. Two failed periods leave two
// reports in the outbox, and a single later check sends both, oldest first.
void TestUseCounter::receiverDownKeepsReportsUntilDelivered()
{
    // Taken while the receiver is still up, because the port is needed later to start it again at
    // the same address.
    const UsageSettings s = settingsFor(*m_receiver);
    m_receiver->stop();
    auto c = counter(s);

    QSignalSpy failed(c.get(), &UseCounter::reportFailed);
    c->UseUpdate(QStringLiteral("AFS4_"));
    m_time.set(at(2025, 9, 19));
    c->readCurrentData();
    QVERIFY(failed.wait(10000));
    QCOMPARE(c->queuedReports(), 1);
    // The period was recycled regardless.
    QCOMPARE(c->sections()[5].score, 0);
    QCOMPARE(c->storedNextSendTime(), at(2025, 10, 3));

    c->UseUpdate(QStringLiteral("AFS4_"));
    c->UseUpdate(QStringLiteral("AFS4_"));
    m_time.set(at(2025, 10, 4));
    c->readCurrentData();
    // wait() looks for a new signal, so this is the second failure and not the first one seen
    // again.
    QVERIFY(failed.wait(10000));
    QCOMPARE(c->queuedReports(), 2);
    QCOMPARE(m_receiver->store().count(), 0);

    QCOMPARE(m_receiver->start(s.port), quint16(s.port));
    QSignalSpy delivered(c.get(), &UseCounter::reportDelivered);
    // The next boundary has not been reached and nothing new has been counted, so what goes out
    // now can only be the two waiting reports.
    m_time.set(at(2025, 10, 5));
    c->readCurrentData();
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 2, 10000);
    QCOMPARE(c->queuedReports(), 0);
    const auto rows = receivedRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][column("AFS4")].toInt(), 1); // oldest first
    QCOMPARE(rows[1][column("AFS4")].toInt(), 2);
}

void TestUseCounter::untrustedReceiverKeepsTheReport()
{
    UsageSettings s = settingsFor(*m_receiver);
    // Without the extra certificate the TLS check rejects the receiver, so the report must not
    // leave the outbox.
    s.extraCaFile.clear();
    {
        auto c = counter(s);
        QSignalSpy failed(c.get(), &UseCounter::reportFailed);
        c->UseUpdate(QStringLiteral("SFS9_"));
        m_time.set(at(2025, 9, 19));
        c->readCurrentData();
        QVERIFY(failed.wait(10000));
        QCOMPARE(c->queuedReports(), 1);
    }
    QCOMPARE(m_receiver->store().count(), 0);

    // Next run, with the receiver's certificate trusted: the kept report goes.
    auto c = counter(settingsFor(*m_receiver));
    QCOMPARE(c->queuedReports(), 1);
    QSignalSpy delivered(c.get(), &UseCounter::reportDelivered);
    // The counts were already reset in the first run; this check has just the waiting report to
    // send.
    c->readCurrentData();
    QVERIFY(delivered.wait(10000));
    const auto rows = receivedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][column("SFS9")].toInt(), 1);
}

void TestUseCounter::unconfiguredUploadKeepsTheReport()
{
    auto c = counter(UsageSettings{});
    c->UseUpdate(QStringLiteral("AGS2_"));
    m_time.set(at(2025, 9, 19));
    QSignalSpy failed(c.get(), &UseCounter::reportFailed);
    c->readCurrentData();
    // Checked without running the event loop: with no host configured, the failure is signalled
    // within readCurrentData() itself.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(c->queuedReports(), 1);
}

// Runs four periods beyond the end of the table, each closed one hour after its boundary, and
// checks that the fifteen-day rhythm holds across the change to summer time.
void TestUseCounter::cadenceContinuesAfterTheTable()
{
    m_time.set(at(2026, 3, 5, 9));
    auto c = counter(settingsFor(*m_receiver));
    QCOMPARE(c->storedNextSendTime(), at(2026, 3, 16, 23));

    c->UseUpdate(QStringLiteral("AFS1_"));
    m_time.set(at(2026, 3, 6));
    c->readCurrentData(); // inside the period: nothing goes
    QVERIFY(!c->isUploading());
    QCOMPARE(c->queuedReports(), 0);

    QSignalSpy delivered(c.get(), &UseCounter::reportDelivered);
    QDateTime expectedNext = at(2026, 3, 31, 23);
    for (int period = 0; period < 4; ++period) {
        m_time.set(c->storedNextSendTime().addSecs(3600));
        // Each period needs a use of its own, since a period without uses neither sends nor moves
        // its boundary.
        c->UseUpdate(QStringLiteral("AFS1_"));
        c->readCurrentData();
        QCOMPARE(c->storedNextSendTime(), expectedNext);
        QCOMPARE(c->storedNextSendTime().time(), QTime(23, 0));
        // Waits for this period's delivery before the clock moves on, so that no upload is under
        // way at the next check.
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), period + 1, 10000);
        // Adds days to the date and sets the hour again. Adding 15 times 24 hours to 16 March at
        // 23:00 would give midnight on 1 April, because the clocks go forward on 29 March.
        expectedNext = QDateTime(expectedNext.date().addDays(15), QTime(23, 0));
    }
    QCOMPARE(receivedRows().size(), 4);
}

void TestUseCounter::clearingRecordARemovesAllItsKeys()
{
    auto c = counter(settingsFor(*m_receiver));
    c->UseUpdate(QStringLiteral("volta"));
    // A key the counter does not know, as an older version might have left.
    c->store().put(UseCounter::recordA, QStringLiteral("storedLegacy"), QStringLiteral("x"));
    m_time.set(at(2025, 9, 19));
    c->readCurrentData();
    // The old key is gone and the three keys of the new period are back. The two checks below show
    // that clearing recordA leaves recordB and recordC alone.
    QCOMPARE(c->store().keys(UseCounter::recordA),
             QStringList({QStringLiteral("storedDataArray"), QStringLiteral("storedFirstDate"),
                          QStringLiteral("storedNPSTime")}));
    QVERIFY(c->store().value(UseCounter::recordC, QStringLiteral("storedUserID")).has_value());
    QVERIFY(c->store().value(UseCounter::recordB, QStringLiteral("retainedDataArray")).has_value());
}

void TestUseCounter::countsSurviveAKillAtAnyMoment()
{
    // The helper counts as fast as it can; the kill lands wherever it lands,
    // mid-commit included. Every acknowledged use must be on disk, and the
    // store must open cleanly, without being healed.
    for (int round = 0; round < 5; ++round) {
        // A store for each round, so the scores of one round do not add to the next.
        const QString path = m_dir->filePath(QStringLiteral("kill%1.sqlite").arg(round));
        QProcess helper;
        helper.start(QStringLiteral(USAGE_KILL_HELPER), {path});
        QVERIFY(helper.waitForStarted());
        QByteArray burst;
        for (int i = 0; i < 400; ++i)
            burst += "use AFS1_\n";
        // The whole burst goes out at once, so the helper has more work waiting and does not pause
        // for the test between uses.
        helper.write(burst);
        int acknowledged = 0;
        // The kill comes after 20, 57, 94, 131 and 168 acknowledged uses, well short of the 400
        // sent.
        const int killAfter = 20 + 37 * round;
        while (acknowledged < killAfter) {
            if (!helper.canReadLine())
                QVERIFY(helper.waitForReadyRead(10000));
            while (helper.canReadLine() && acknowledged < killAfter)
                if (helper.readLine().trimmed() == "ok")
                    ++acknowledged;
        }
        helper.kill();
        QVERIFY(helper.waitForFinished());
        // Lines read after the kill were acknowledged before it.
        acknowledged += int(helper.readAllStandardOutput().count("ok"));

        // Counted before the store is opened again, because opening is the moment when a damaged
        // store would be moved aside.
        const int before = int(QDir(m_dir->path()).entryList({QStringLiteral("*.damaged-*")}).size());
        auto c = createUseCounter(UsageSettings{}, m_time, m_random, path);
        QVERIFY2(c->sections()[4].score >= acknowledged,
                 qPrintable(QStringLiteral("%1 uses acknowledged, %2 on disk")
                                .arg(acknowledged)
                                .arg(c->sections()[4].score)));
        // One more than acknowledged is allowed: the helper may have stored a use and been killed
        // before its "ok" got out.
        QVERIFY(c->sections()[4].score <= acknowledged + 1);
        QCOMPARE(int(QDir(m_dir->path()).entryList({QStringLiteral("*.damaged-*")}).size()), before);
    }
}

// What survives depends on the pages hit. Cutting the file to three pages keeps the records and
// loses the outbox on page 4. An index can be rebuilt from its records, so damage to page 3 costs
// nothing.
void TestUseCounter::damagedStoreHeals_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("keepsRecords");
    QTest::addColumn<bool>("keepsOutbox");
    // Page 1 is the schema, 2 the records, 3 their index, 4 the outbox.
    QTest::newRow("garbage") << "garbage" << false << false;
    QTest::newRow("truncated after the records") << "truncated" << true << false;
    QTest::newRow("outbox page damaged") << "page4" << true << false;
    QTest::newRow("index page damaged") << "page3" << true << true;
}

// Prepares a store with both kinds of content, one waiting report and two new uses, then damages
// the closed file and opens it again. Opening must move the damaged file aside, save what it can
// and leave a store that works.
void TestUseCounter::damagedStoreHeals()
{
    QFETCH(QString, damage);
    QFETCH(bool, keepsRecords);
    QFETCH(bool, keepsOutbox);
    QString code;
    {
        auto c = counter(UsageSettings{}); // no receiver: the report stays in the outbox
        c->UseUpdate(QStringLiteral("AGS3_"));
        m_time.set(at(2025, 9, 19));
        c->readCurrentData();
        QCOMPARE(c->queuedReports(), 1);
        c->UseUpdate(QStringLiteral("resis"));
        c->UseUpdate(QStringLiteral("resis"));
        code = c->userCode();
    }
    QFile file(m_storePath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The damage below goes by page numbers, which assumes pages of 4096 bytes and enough of them.
    QVERIFY(file.size() >= 5 * 4096);
    // A fixed seed writes the same noise on every run, so a failure can be repeated.
    QRandomGenerator noise(7);
    auto garbage = [&](qint64 bytes) {
        QByteArray b(bytes, Qt::Uninitialized);
        for (char &ch : b)
            ch = char(noise.bounded(256));
        return b;
    };
    if (damage == QLatin1String("garbage")) {
        file.write(garbage(file.size()));
    } else if (damage == QLatin1String("truncated")) {
        QVERIFY(file.resize(3 * 4096));
    } else {
        const int page = damage.mid(4).toInt();
        // For "page4" this is offset 3 * 4096 + 8 = 12296.
        QVERIFY(file.seek(qint64(page - 1) * 4096 + 8)); // its header stays, its cells do not
        file.write(garbage(4096 - 8));
    }
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "usage store: usage\\.sqlite was damaged.*moved aside as "
                                           "usage\\.sqlite\\.damaged-.*, keeping .*queued")));
    auto c = counter(UsageSettings{});
    const QStringList aside = QDir(m_dir->path()).entryList({QStringLiteral("usage.sqlite.damaged-*")});
    // Other files may have been moved aside under longer names, so the filter looks for one that
    // ends in the date and time.
    QVERIFY2(!aside.filter(QRegularExpression(QStringLiteral("damaged-\\d{8}-\\d{6}$"))).isEmpty(),
             qPrintable(aside.join(QLatin1Char(' '))));
    QCOMPARE(c->sections()[10].score, keepsRecords ? 2 : 0);
    // Works both ways: kept records must give the old code, and lost records must give a new one.
    QCOMPARE(c->userCode() == code, keepsRecords);
    QCOMPARE(c->userCode().size(), 7); // a fresh store still has a user code
    QCOMPARE(c->queuedReports(), keepsOutbox ? 1 : 0);
    // What counting does next lands in a sound store.
    c->UseUpdate(QStringLiteral("resis"));
    c.reset();
    auto again = counter(UsageSettings{});
    // The use counted after healing adds one to what was kept: 2 becomes 3, and 0 becomes 1.
    QCOMPARE(again->sections()[10].score, keepsRecords ? 3 : 1);
    // The same list as before means that the second opening found nothing to heal.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("usage.sqlite.damaged-*")}), aside);
}

void TestUseCounter::refusedReportStepsAside()
{
    // The oldest report in the outbox is one the receiver refuses as
    // malformed; the good one behind it must still arrive.
    const UsageSettings s = settingsFor(*m_receiver);
    {
        auto c = counter(UsageSettings{});
        // Put into the outbox directly, because counting cannot produce a score that is text. It
        // is queued first, so it is also sent first.
        c->store().enqueue(c->userCode(), QStringLiteral("20250901T000000"),
                           QStringLiteral("[{\"score\":\"lots\"}]"));
        c->UseUpdate(QStringLiteral("SFS9_"));
        m_time.set(at(2025, 9, 19));
        c->readCurrentData(); // queued behind it; no receiver yet
        QCOMPARE(c->queuedReports(), 2);
    }
    auto c = counter(s);
    QSignalSpy refused(c.get(), &UseCounter::reportRefused);
    QSignalSpy delivered(c.get(), &UseCounter::reportDelivered);
    // Both warnings are expected: one for the failed attempt and one for setting the report aside.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not delivered.*status 400")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("refused by the receiver with status 400")));
    c->readCurrentData();
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 10000);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(c->queuedReports(), 0);
    // A refused report leaves the queue but is kept, text included, in a list of its own.
    QCOMPARE(c->store().refused().size(), 1);
    QCOMPARE(c->store().refused().first().scoreData, QStringLiteral("[{\"score\":\"lots\"}]"));
    const auto rows = receivedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][column("SFS9")].toInt(), 1);
    // Refused once, it is never sent again.
    c->readCurrentData();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(m_receiver->store().count(), 1);
}

// The status decides what happens next. 409 removes the report as delivered, 503 waits as long as
// Retry-After says, 429 without that header waits 60 seconds, and 500 keeps the report without any
// pause.
void TestUseCounter::answersThatEndOrPauseDelivery_data()
{
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<int>("pauseSecs"); // 0: asked again at the very next check
    // 409: the receiver already holds this report id.
    QTest::newRow("409 counts as delivered") << QByteArray("409 Conflict") << QByteArray() << true << 0;
    QTest::newRow("503 with Retry-After")
        << QByteArray("503 Service Unavailable") << QByteArray("Retry-After: 120\r\n") << false << 120;
    QTest::newRow("429 without Retry-After")
        << QByteArray("429 Too Many Requests") << QByteArray() << false << 60;
    QTest::newRow("500 is tried again next time")
        << QByteArray("500 Internal Server Error") << QByteArray() << false << 0;
}

void TestUseCounter::answersThatEndOrPauseDelivery()
{
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, headers);
    QFETCH(bool, delivered);
    QFETCH(int, pauseSecs);
    CannedReceiver canned;
    canned.reply =
        "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
    UsageSettings s = settingsFor(*m_receiver);
    // Login and trusted certificate still come from m_receiver; the canned receiver uses the same
    // certificate, so changing the port is enough.
    s.port = canned.start(m_receiver->cert);
    QVERIFY(s.port != 0);
    auto c = counter(s);
    QSignalSpy failed(c.get(), &UseCounter::reportFailed);
    QSignalSpy done(c.get(), &UseCounter::reportDelivered);
    c->UseUpdate(QStringLiteral("HLS6_"));
    m_time.set(at(2025, 9, 19, 9, 0));
    if (!delivered)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not delivered.*status ") +
                                                              QString::fromLatin1(statusLine.left(3))));
    c->readCurrentData();
    // The receiver has the request at this point, but the counter may not have read the answer
    // yet, hence the second wait.
    QTRY_COMPARE_WITH_TIMEOUT(canned.reports, 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!c->isUploading(), 10000);
    QCOMPARE(done.count(), delivered ? 1 : 0);
    QCOMPARE(c->queuedReports(), delivered ? 0 : 1);
    if (delivered)
        return;
    QCOMPARE(failed.count(), 1);

    // Checks inside the pause send nothing; the first one after it sends again.
    if (pauseSecs > 0) {
        // One second before the pause ends. For 120 seconds that is 09:01:59, and the check below
        // at 09:02:01 must send again.
        m_time.set(at(2025, 9, 19, 9, 0).addSecs(pauseSecs - 1));
        c->readCurrentData();
        QVERIFY(!c->isUploading());
        QCOMPARE(canned.reports, 1);
    }
    m_time.set(at(2025, 9, 19, 9, 0).addSecs(pauseSecs + 1));
    // The earlier expectation was used up by the first attempt, so the second needs its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not delivered.*status ") +
                                                          QString::fromLatin1(statusLine.left(3))));
    c->readCurrentData();
    QTRY_COMPARE_WITH_TIMEOUT(canned.reports, 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!c->isUploading(), 10000);
    QCOMPARE(c->queuedReports(), 1);
}

// Written out instead of using a QTest main macro so that the time zone is in place before any
// test handles a local time.
int main(int argc, char *argv[])
{
    // Local time matters to the periods; pin it to where the app is used,
    // which also puts a summer-time change inside the tested range.
    qputenv("TZ", "Europe/Madrid");
    // Makes the C library read the changed TZ value.
    tzset();
    QCoreApplication app(argc, argv);
    TestUseCounter t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_usecounter.moc"
