// The usage dashboard in a real browser: a receiver on loopback with a
// throw-away certificate and known reports, and headless Chromium driven over
// its DevTools socket. The charts and tables must show what the database
// holds, the page must load nothing from elsewhere and break none of its
// own security policy; screenshots are kept beside the test.
#include "core/timesource.h"
#include "core/usagestore.h"
#include "core/usecounter.h"
#include "dashboard.h"
#include "dashboardfixture.h"
#include "keptcounts.h"
#include "receiverschema.h"
#include "testsupport.h"
#include "usage/reportuploader.h"
#include "usagesummary.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <map>
#include <set>
#include <unistd.h>

using namespace ardevo;
using namespace ardevo::test;

namespace {

// Drives one headless browser session against local receivers and compares what the dashboard page
// shows with sums taken straight from the database. The set-up slot starts a receiver, fills it,
// launches the browser and attaches to a page; the test slots then share that receiver and
// session, so the login header, screen size and kept events carry over from one test to the next.
// A page test navigates, waits for the load event, waits again until the page's script reports its
// state, and then reads tables and chart data with a script. Two tests start receivers of their
// own but reuse the first one's certificate and login, because the browser was launched and set up
// for those.
const QByteArray kUser = "operator";
const QByteArray kPassword = "Tablero-de-uso-2026";

// Chrome DevTools protocol over one WebSocket: commands answered by id,
// events kept until asked for. Every wait is bounded.
class DevTools {
public:
    // The message handler is connected before the socket opens, so no message can arrive unseen.
    // True means connected within 20 seconds; a refused connection returns false sooner, through
    // the check in waitFor().
    bool open(const QUrl &url)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            // The protocol repeats a command's id in its answer and sends events without one, so
            // the key alone sorts the two. An answer that comes after its call() gave up stays
            // under its own id and cannot be taken for a later one.
            if (m.contains(QLatin1String("id")))
                m_answers.insert(m.value(QLatin1String("id")).toInt(), m);
            else
                m_events << m;
        });
        m_socket.open(url);
        return waitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 20000);
    }

    // Sends one command and blocks until its answer is in. Failure is told by an "error" key in
    // the returned object, not by emptiness: many commands succeed with an empty result, so
    // callers test for the key.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, int timeoutMs = 20000)
    {
        // Ids start at 1 and are not reused within this object, which is what lets m_answers match
        // answers that come out of order.
        const int id = ++m_lastId;
        QJsonObject m{{QStringLiteral("id"), id},
                      {QStringLiteral("method"), method},
                      {QStringLiteral("params"), params}};
        // With a session set, the command goes to the attached page; without one it goes to the
        // browser itself, as creating a target or closing the browser requires.
        if (!m_session.isEmpty())
            m.insert(QStringLiteral("sessionId"), m_session);
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
        if (!waitFor([&] { return m_answers.contains(id); }, timeoutMs))
            return {{QStringLiteral("error"), QStringLiteral("no answer to %1").arg(method)}};
        const QJsonObject answer = m_answers.take(id);
        // The protocol's error is wrapped under the same key as the timeout above, so callers need
        // one test for both. The value is a string after a timeout and the protocol's own error
        // after a refusal.
        if (answer.contains(QLatin1String("error")))
            return {{QStringLiteral("error"), answer.value(QLatin1String("error"))}};
        return answer.value(QLatin1String("result")).toObject();
    }

    // The value of a script run in the page, awaited when it is a promise.
    QJsonValue evaluate(const QString &expression)
    {
        // returnByValue brings the result back as plain JSON instead of a handle to an object in
        // the page. The 30 seconds exceed the 20 that kWaitReady allows itself, so the script's
        // own verdict arrives before this call gives up.
        const QJsonObject r = call(QStringLiteral("Runtime.evaluate"),
                                   {{QStringLiteral("expression"), expression},
                                    {QStringLiteral("awaitPromise"), true},
                                    {QStringLiteral("returnByValue"), true}},
                                   30000);
        // A script that throws is still an answered command: the exception comes inside the
        // result, not as a protocol error, so both keys are looked at.
        if (r.contains(QLatin1String("exceptionDetails")) || r.contains(QLatin1String("error"))) {
            qWarning() << "script failed:" << r;
            return QJsonValue::Undefined;
        }
        // The inner "result" describes the script's value, with its type beside it; the JSON
        // itself is one level further down.
        return r.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
    }

    // Searches the events already kept before waiting, so one that arrived while call() was
    // waiting for its answer still counts. A match is not removed: an old event of the same name
    // satisfies the wait at once, hence forgetEvents() before a repeated navigation.
    bool waitForEvent(const QString &method, int timeoutMs)
    {
        return waitFor(
            [&] {
                return std::any_of(m_events.cbegin(), m_events.cend(), [&](const QJsonObject &e) {
                    return e.value(QLatin1String("method")).toString() == method;
                });
            },
            timeoutMs);
    }

    QList<QJsonObject> events() const { return m_events; }
    // Call this before the navigation, not after it: the new page's load event may arrive together
    // with the answer to Page.navigate and would be dropped.
    void forgetEvents() { m_events.clear(); }
    void useSession(const QString &session) { m_session = session; }

private:
    // Runs an event loop until the condition holds, testing it again after each message or change
    // of connection. Messages are stored by the handler from open() while the loop runs, so the
    // condition sees them when it is next tested.
    template <typename Ready>
    bool waitFor(Ready ready, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!ready() && !deadline.hasExpired()) {
            // A new loop for each pass: its connections and the timer below use it as their
            // receiver, so they end with it and none pile up on the socket.
            QEventLoop loop;
            QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
            QObject::connect(&m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
            QObject::connect(&m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            // The deadline may pass between the loop's test and this line; the minimum of 1 ms
            // keeps the timer valid, and the next test ends the wait.
            QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
            loop.exec();
            // A closed socket brings no more messages, so waiting out the deadline would be
            // pointless. The condition is asked first because the last message may have satisfied
            // it just before the close.
            if (m_socket.state() == QAbstractSocket::UnconnectedState && !ready())
                return false;
        }
        // Asked once more, since the condition may have come true in the same pass in which the
        // deadline ran out.
        return ready();
    }

    QWebSocket m_socket;
    int m_lastId = 0;
    // Empty until initTestCase() has attached to a page, and emptied again to close the browser.
    QString m_session;
    // Answers that have arrived but have not been collected; call() takes its own out.
    QHash<int, QJsonObject> m_answers;
    // In order of arrival, and growing until forgetEvents().
    QList<QJsonObject> m_events;
};

// Reports for a page worth looking at: a few installations in every period
// from the first to the sixteenth, the procedures' use growing and the
// videos' shifting from one to another.
QList<QPair<UsageReport, QDateTime>> browsingReports(const UsagePeriods &periods)
{
    // The counts repeat 3, 4, 5, 6 over the periods: four rounds of 18 make 72, and period 16 adds
    // 3, so 75 reports come out.
    QList<QPair<UsageReport, QDateTime>> out;
    int serial = 0;
    for (int p = 0; p <= 16; ++p) {
        const int installations = 3 + p % 4;
        for (int k = 0; k < installations; ++k) {
            UsageReport r;
            // For k = 2 in period 5 this gives "t02x1AA". The code depends on the period only
            // through odd or even, so the same installations come back every second period: the 75
            // reports come from 11 codes, and adding up the installations of each period would
            // overcount them.
            r.ucode = QStringLiteral("t%1x%2AA").arg(k, 2, 10, QLatin1Char('0')).arg(p % 2);
            r.reportId = QStringLiteral("view-%1").arg(++serial);
            const SectionCatalogue &sections = SectionCatalogue::packaged();
            r.scores.assign(size_t(sections.size()), 0);
            // The first nine sections get a small varying number, and section 4 gains one more
            // every three periods: p = 6, k = 1, s = 4 gives 19 % 6 + 2 = 3. From section 9 on,
            // the one at 9 + p % 5 gets 3 and the others 0 or 1, so the favourite moves on each
            // period. The results depend on the indices alone, so each run stores the same
            // reports.
            for (size_t s = 0; s < r.scores.size(); ++s)
                r.scores[s] = s < 9 ? (p + k + int(s) * 3) % (2 + int(s) % 5) + (s == 4 ? p / 3 : 0)
                                    : (s - 9 == size_t(p % 5) ? 3 : (k + int(s)) % 2);
            // Two days past the boundary, and an hour apart within the period, so that no report
            // lies on the edge between two periods.
            out.append({r, periods.boundary(p).addDays(2).addSecs(3600 * k)});
        }
    }
    return out;
}

// What the database holds, summed here row by row: per period, the reports,
// the installations and the uses of each section.
struct Expected {
    // Keyed by period index, which may be negative. The map is ordered, so its first and last keys
    // give the span of the charts; a period without reports has no key at all.
    std::map<int, int> reports;
    // A set, because an installation that reports twice in one period counts once.
    std::map<int, std::set<QString>> installations;
    // Indexed in the catalogue's order, like the total below.
    std::map<int, std::vector<qint64>> uses;
    std::vector<qint64> total;
    qint64 totalReports = 0;
    // Kept apart from the sets per period, since one installation may report in several of them
    // and their sizes cannot be added.
    std::set<QString> allInstallations;
};

// Through the store's own connection: the receiver holds its SQLite file alone.
Expected readDatabase(ReportStore &store, const UsagePeriods &periods)
{
    Expected e;
    // The store's own catalogue decides both the columns asked for and the order of the sums; a
    // different one would put uses under the wrong section.
    const SectionCatalogue &sections = store.config().sections;
    const qsizetype n = sections.size();
    e.total.assign(size_t(n), 0);
    // The function given to the lane writes into e by reference, and e is returned right after, so
    // this relies on run() coming back once the work is done.
    store.lane(ReportStore::Lane::Summary).run([&](QSqlDatabase *db) {
        QSqlQuery q(*db);
        // The two fixed columns come first, so section s is read from column 2 + s below.
        q.exec(QStringLiteral("SELECT received, ucode, ") +
               ReceiverSchema::columns(sections).join(QStringLiteral(", ")) +
               QStringLiteral(" FROM reports"));
        while (q.next()) {
            // The period is worked out here from the time received, with the caller's time zone,
            // instead of being taken from the counts the dashboard keeps. That makes the
            // comparison an independent one.
            const int p = periods.indexOf(QDateTime::fromString(q.value(0).toString(), Qt::ISODate));
            ++e.reports[p];
            ++e.totalReports;
            e.installations[p].insert(q.value(1).toString());
            e.allInstallations.insert(q.value(1).toString());
            auto &u = e.uses[p];
            // The first row of a period finds an empty vector and fills it with zeros; for later
            // rows the size is already right and nothing changes.
            u.resize(size_t(n), 0);
            for (qsizetype s = 0; s < n; ++s) {
                u[size_t(s)] += q.value(int(2 + s)).toLongLong();
                e.total[size_t(s)] += q.value(int(2 + s)).toLongLong();
            }
        }
    });
    return e;
}

// Drops whatever is not a digit, such as the thousands separator: "1.234" becomes 1234. Text
// without digits gives 0. Meant for whole counts, as a sign or a decimal mark would be lost too.
qint64 digits(const QJsonValue &text)
{
    return text.toString().remove(QRegularExpression(QStringLiteral("[^0-9]"))).toLongLong();
}

QString artefactDir()
{
    const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("artefacts"));
    QDir().mkpath(dir);
    return dir;
}

// What the page shows, read off its tables and its charts' data.
const char *kReadPage = R"JS(
(() => {
  const text = (id) => document.getElementById(id).textContent;
  const chart = (id) => {
    const c = Chart.getChart(document.getElementById(id));
    return c ? { labels: c.data.labels, sets: c.data.datasets.map((d) => ({ section: d.section || d.label, data: d.data })),
                 drawn: c.chartArea ? c.chartArea.width * c.chartArea.height : 0 } : null;
  };
  return {
    violations: Number(document.documentElement.dataset.violations || 0),
    reports: text('total-reports'), installations: text('total-installations'),
    procedures: text('total-procedures'), videos: text('total-videos'),
    ranking: Array.from(document.querySelectorAll('#ranking tbody tr')).map((r) => ({ section: r.dataset.section, uses: r.querySelector('.uses').textContent })),
    recent: document.querySelectorAll('#recent tbody tr').length,
    latest: text('latest'),
    message: document.getElementById('message').hidden ? '' : text('message'),
    charts: { procedures: chart('chart-procedures'), videos: chart('chart-videos'), activity: chart('chart-activity') },
    width: document.documentElement.scrollWidth,
  };
})()
)JS";

// The load event comes before the page has fetched and drawn its figures, so the tests wait for
// the state the page's script sets. Past 20 seconds the promise still resolves, with whatever
// state there is or "no page", so a failed comparison shows how far the page got.
const char *kWaitReady = R"JS(
new Promise((done) => {
  const started = Date.now();
  (function check() {
    const state = document.documentElement.dataset.state;
    if (state === 'ready' || state === 'error' || Date.now() - started > 20000)
      done(state || 'no page');
    else
      setTimeout(check, 25);
  })();
})
)JS";

// Two frames: charts that follow their box have been drawn again by then.
const char *kNextFrames =
    "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))";

// The packaged sections and one more, as a maintainer adds a family: a line
// in the catalogue and nothing else.
SectionCatalogue fixtureCatalogue()
{
    // The packaged sections are written back to JSON so that the enlarged list goes through the
    // same reader as a catalogue in text form.
    QJsonArray list;
    for (const Section &s : SectionCatalogue::packaged().sections())
        list.append(QJsonObject{{"code", s.code},
                                {"key", s.key},
                                {"kind", SectionCatalogue::kindName(s.kind)},
                                {"title", s.title},
                                {"colour", s.colour}});
    // Put in at index 3 and not at the end, so the sections after it move up by one in the list;
    // anything that relied on their packaged positions would then show up in the test.
    list.insert(3, QJsonObject{{"code", "FIXT"},
                               {"key", "FIXT_"},
                               {"kind", "procedure"},
                               {"title", "Familia de prueba"},
                               {"colour", "#123456"}});
    QString why;
    auto grown = SectionCatalogue::fromJson(QJsonDocument(QJsonObject{{"sections", list}}).toJson(), &why);
    // The function has no way to return a failure, and the tests mean nothing without the
    // catalogue, so the run stops here with the reader's reason.
    if (!grown)
        qFatal("fixture catalogue: %s", qPrintable(why));
    return *grown;
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() first and
// cleanupTestCase() last. showsWhatTheDatabaseHolds() has to stay the first page test: it uses the
// events kept since the set-up, and an earlier navigation would leave it an old load event and
// requests that are not its own.
class TestDashboardBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void showsWhatTheDatabaseHolds();
    void phoneScreen();
    void fixtureSectionTravelsEndToEnd();
    void saysWhileTheCountsAreBuilt();
    void loginInTheAddressBarAndDatesInSpanish();

private:
    // True when the page has loaded and reports "ready". A test that expects the "error" state
    // must navigate by itself.
    bool show(const QString &url);
    // Leaves the emulated screen at the given width and the page's full height; a test that
    // depends on the screen size sets it again.
    bool screenshot(const QString &file, int width, bool mobile);

    // Declared before the receiver and the browser, which keep files in it, so it is destroyed
    // after both.
    QTemporaryDir m_dir;
    std::unique_ptr<LoopbackReceiver> m_receiver;
    QProcess m_chromium;
    DevTools m_devtools;
    // Scheme, address and port without a closing slash; the paths are appended to it, and requests
    // are checked against it.
    QString m_origin;
};

// Each step needs the one before: the port and certificate exist once the receiver runs, the
// browser is told of the certificate on its command line, and the page commands need a session. A
// skip or failure here keeps the test slots from running.
void TestDashboardBrowser::initTestCase()
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/packages.txt lists it)");

    m_receiver = std::make_unique<LoopbackReceiver>(m_dir.path());
    // The configuration is filled in before start(), which works from it.
    m_receiver->config.dashboardUser = QString::fromLatin1(kUser);
    m_receiver->config.dashboardPassword = QString::fromLatin1(kPassword);
    m_receiver->config.dashboardTimeZone = QStringLiteral("Europe/Madrid");
    QVERIFY(m_receiver->start());
    QVERIFY(storeKnownReports(m_receiver->store()));
    for (const auto &[report, received] : browsingReports(UsagePeriods(QTimeZone("Europe/Madrid"))))
        QVERIFY(storeReport(m_receiver->store(), report, received));
    // The counts are brought up to date now, so that the figures on the page do not depend on how
    // far counting in the background has got.
    QVERIFY(m_receiver->server().dashboard()->keptCounts().foldAll());
    m_origin = QStringLiteral("https://127.0.0.1:%1").arg(m_receiver->port());

    // The browser trusts this run's certificate and no other one.
    const QSslCertificate cert = QSslCertificate::fromPath(m_receiver->cert.certPath).value(0);
    QVERIFY(!cert.isNull());
    // The browser option below takes the base64 of a SHA-256 over the public key in DER form, not
    // the fingerprint of the whole certificate.
    const QByteArray spki =
        QCryptographicHash::hash(cert.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
    // The certificate option takes effect only together with a user data directory, which also
    // keeps the run away from any existing profile. Debugging port 0 lets the system choose a free
    // one, which is why the address has to be read from the browser's output.
    QStringList args = {QStringLiteral("--headless"),
                        QStringLiteral("--disable-gpu"),
                        QStringLiteral("--no-first-run"),
                        QStringLiteral("--disable-background-networking"),
                        QStringLiteral("--disable-component-update"),
                        QStringLiteral("--disable-sync"),
                        QStringLiteral("--hide-scrollbars"),
                        QStringLiteral("--lang=es-ES"),
                        QStringLiteral("--user-data-dir=") +
                            m_dir.filePath(QStringLiteral("chromium-profile")),
                        QStringLiteral("--remote-debugging-address=127.0.0.1"),
                        QStringLiteral("--remote-debugging-port=0"),
                        QStringLiteral("--ignore-certificate-errors-spki-list=") + QString::fromLatin1(spki)};
    // Its sandbox cannot start as root; as any other user it stays on.
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    args << QStringLiteral("about:blank");
    // It says where its DevTools socket listens on its error output.
    m_chromium.setReadChannel(QProcess::StandardError);
    m_chromium.start(chromium, args);
    QVERIFY2(m_chromium.waitForStarted(20000), qPrintable(m_chromium.errorString()));

    static const QRegularExpression listening(
        QStringLiteral("DevTools listening on (ws://127\\.0\\.0\\.1:[0-9]+/\\S+)"));
    QByteArray err;
    QString endpoint;
    const QDeadlineTimer deadline(30000);
    // Ends early if the browser exits, so a failed launch does not take the full 30 seconds; the
    // check after the loop then prints what it wrote.
    while (endpoint.isEmpty() && !deadline.hasExpired() && m_chromium.state() == QProcess::Running) {
        // Waits on the error output, because that is the read channel chosen above.
        m_chromium.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        err += m_chromium.readAllStandardError();
        if (const auto m = listening.match(QString::fromUtf8(err)); m.hasMatch())
            endpoint = m.captured(1);
    }
    QVERIFY2(!endpoint.isEmpty(), err.constData());
    QVERIFY(m_devtools.open(QUrl(endpoint)));

    // The address just read leads to the browser as a whole; a page has to be created and attached
    // to before page commands can be sent.
    const QJsonObject target = m_devtools.call(QStringLiteral("Target.createTarget"),
                                               {{QStringLiteral("url"), QStringLiteral("about:blank")}});
    QVERIFY2(target.contains(QLatin1String("targetId")), QJsonDocument(target).toJson().constData());
    // With flatten, the page's messages travel over this same socket, marked with a session id,
    // instead of being wrapped inside other messages. DevTools::call() relies on that.
    const QJsonObject attached =
        m_devtools.call(QStringLiteral("Target.attachToTarget"),
                        {{QStringLiteral("targetId"), target.value(QLatin1String("targetId"))},
                         {QStringLiteral("flatten"), true}});
    QVERIFY(attached.contains(QLatin1String("sessionId")));
    m_devtools.useSession(attached.value(QLatin1String("sessionId")).toString());
    // Page events are sent only after this, and waitForEvent() needs the load event; the Network
    // domain below is likewise needed for the list of requests.
    QVERIFY(!m_devtools.call(QStringLiteral("Page.enable")).contains(QLatin1String("error")));
    QVERIFY(!m_devtools.call(QStringLiteral("Network.enable")).contains(QLatin1String("error")));
    // The header holds the base64 of user, colon and password, and is added to the requests of
    // this session from now on. The receivers started by later tests take the same login for that
    // reason.
    const QString login =
        QStringLiteral("Basic ") + QString::fromLatin1((kUser + ':' + kPassword).toBase64());
    QVERIFY(!m_devtools
                 .call(QStringLiteral("Network.setExtraHTTPHeaders"),
                       {{QStringLiteral("headers"), QJsonObject{{QStringLiteral("Authorization"), login}}}})
                 .contains(QLatin1String("error")));
}

void TestDashboardBrowser::cleanupTestCase()
{
    // Not running when the set-up skipped or the browser ended by itself; there is nothing to
    // close then.
    if (m_chromium.state() != QProcess::NotRunning) {
        // Closing is a command to the browser, so the page's session is taken off first.
        m_devtools.useSession({});
        m_devtools.call(QStringLiteral("Browser.close"), {}, 5000);
        // The browser gets ten seconds to leave by itself. After a kill it is waited for again, so
        // that it is gone before its profile directory is removed.
        if (!m_chromium.waitForFinished(10000)) {
            m_chromium.kill();
            m_chromium.waitForFinished(5000);
        }
    }
}

// Works from a single reading of the page, so the figures compared belong to the same moment, and
// sums the database separately with readDatabase().
void TestDashboardBrowser::showsWhatTheDatabaseHolds()
{
    QVERIFY(!m_devtools
                 .call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       {{QStringLiteral("width"), 1280},
                        {QStringLiteral("height"), 900},
                        {QStringLiteral("deviceScaleFactor"), 1},
                        {QStringLiteral("mobile"), false}})
                 .contains(QLatin1String("error")));
    QVERIFY(!m_devtools
                 .call(QStringLiteral("Page.navigate"),
                       {{QStringLiteral("url"), m_origin + QStringLiteral("/dashboard")}})
                 .contains(QLatin1String("error")));
    QVERIFY(m_devtools.waitForEvent(QStringLiteral("Page.loadEventFired"), 30000));
    QCOMPARE(m_devtools.evaluate(QString::fromLatin1(kWaitReady)).toString(), QStringLiteral("ready"));
    const QJsonObject shown = m_devtools.evaluate(QString::fromLatin1(kReadPage)).toObject();
    // A failed script comes back as an empty object, whose fields would read as 0 or empty text;
    // this tells it apart from a page that really shows those.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.value(QLatin1String("violations")).toInt(), 0);
    QCOMPARE(shown.value(QLatin1String("message")).toString(), QString());

    // Must be the time zone the receiver was configured with, or reports near a boundary would be
    // summed into a different period than the page uses.
    const UsagePeriods periods(QTimeZone("Europe/Madrid"));
    const Expected db = readDatabase(m_receiver->store(), periods);
    QCOMPARE(digits(shown.value(QLatin1String("reports"))), db.totalReports);
    QCOMPARE(digits(shown.value(QLatin1String("installations"))), qint64(db.allInstallations.size()));
    const SectionCatalogue &sections = SectionCatalogue::packaged();
    qint64 procedures = 0, videos = 0;
    // A section that is not a procedure counts as a video, so the two sums together cover the
    // whole catalogue.
    for (qsizetype s = 0; s < sections.size(); ++s)
        (sections.at(s).kind == Section::Kind::Procedure ? procedures : videos) += db.total[size_t(s)];
    QCOMPARE(digits(shown.value(QLatin1String("procedures"))), procedures);
    QCOMPARE(digits(shown.value(QLatin1String("videos"))), videos);

    // The ranking: every section once, most used first, each with its uses.
    const QJsonArray ranking = shown.value(QLatin1String("ranking")).toArray();
    QCOMPARE(ranking.size(), sections.size());
    // Starts at the largest value so that the first row passes; equal neighbours are allowed.
    qint64 previous = std::numeric_limits<qint64>::max();
    std::set<QString> ranked;
    for (const QJsonValue &row : ranking) {
        const QString section = row[QLatin1String("section")].toString();
        const qsizetype index = sections.indexOfCode(section);
        QVERIFY2(index >= 0, qPrintable(section));
        const qint64 uses = digits(row[QLatin1String("uses")]);
        QCOMPARE(uses, db.total[size_t(index)]);
        QVERIFY(uses <= previous);
        previous = uses;
        ranked.insert(section);
    }
    // With as many rows as sections, and no unknown code among them, this many different codes
    // means that no section is missing or repeated.
    QCOMPARE(ranked.size(), size_t(sections.size()));
    QCOMPARE(shown.value(QLatin1String("recent")).toInt(), UsageSummary::kLatestReports);
    QVERIFY(shown.value(QLatin1String("latest")).toString().startsWith(QStringLiteral("Último informe: ")));

    // The charts: one bar a period from the first report's to the last's,
    // each section's uses as the database sums them.
    const int first = db.reports.begin()->first, last = db.reports.rbegin()->first;
    const QJsonObject charts = shown.value(QLatin1String("charts")).toObject();
    for (const char *name : {"procedures", "videos"}) {
        const QJsonObject chart = charts.value(QLatin1String(name)).toObject();
        // The drawing area in square pixels, so more than about 100 by 100. A chart that does not
        // exist reads as 0 and fails here as well.
        QVERIFY2(chart.value(QLatin1String("drawn")).toDouble() > 10000, name);
        QCOMPARE(chart.value(QLatin1String("labels")).toArray().size(), qsizetype(last - first + 1));
        const QJsonArray sets = chart.value(QLatin1String("sets")).toArray();
        // The name is a plain char pointer; wrapping one side in a QByteArray compares the text
        // and not the addresses.
        const auto kind = name == QByteArray("procedures") ? Section::Kind::Procedure : Section::Kind::Lesson;
        QCOMPARE(sets.size(), qsizetype(std::count_if(sections.sections().begin(), sections.sections().end(),
                                                      [&](const Section &s) { return s.kind == kind; })));
        for (const QJsonValue &set : sets) {
            const QString section = set[QLatin1String("section")].toString();
            const qsizetype found = sections.indexOfCode(section);
            QVERIFY2(found >= 0 && sections.at(found).kind == kind, qPrintable(section));
            const size_t s = size_t(found);
            const QJsonArray data = set[QLatin1String("data")].toArray();
            for (int p = first; p <= last; ++p) {
                const auto u = db.uses.find(p);
                // The page's list is counted from the first period: with first = -1, period 3 is
                // at position 4. A period without reports has no entry in the map but must still
                // have its bar, with 0.
                QCOMPARE(data[p - first].toInteger(), u == db.uses.end() ? 0 : u->second[s]);
            }
        }
    }
    const QJsonObject activity = charts.value(QLatin1String("activity")).toObject();
    QVERIFY(activity.value(QLatin1String("drawn")).toDouble() > 10000);
    const QJsonArray lines = activity.value(QLatin1String("sets")).toArray();
    QCOMPARE(lines.size(), qsizetype(2));
    for (int p = first; p <= last; ++p) {
        const auto inst = db.installations.find(p);
        const auto reports = db.reports.find(p);
        QCOMPARE(lines[0][QLatin1String("data")][p - first].toInteger(),
                 inst == db.installations.end() ? 0 : qint64(inst->second.size()));
        QCOMPARE(lines[1][QLatin1String("data")][p - first].toInteger(),
                 reports == db.reports.end() ? 0 : qint64(reports->second));
    }

    // Nothing came from anywhere but this receiver.
    int requests = 0;
    // The events have been kept since the set-up turned Network on, so the request for the page
    // itself is among them.
    for (const QJsonObject &e : m_devtools.events())
        if (e.value(QLatin1String("method")).toString() == QLatin1String("Network.requestWillBeSent")) {
            // A missing field at any level gives an empty string, which then fails the check. The
            // slash after the origin matters: without it, a longer port number beginning with the
            // same digits would match too.
            const QString url =
                e[QLatin1String("params")][QLatin1String("request")][QLatin1String("url")].toString();
            // data: addresses are the browser's own drawings (the date field's icon).
            QVERIFY2(url.startsWith(m_origin + QLatin1Char('/')) || url.startsWith(QLatin1String("data:")),
                     qPrintable(url));
            ++requests;
        }
    // Without a minimum, the loop above would also pass if no request had been recorded.
    QVERIFY(requests >= 5); // the page, its style, the chart library, its script, the summary

    QVERIFY(screenshot(QStringLiteral("dashboard-desktop.png"), 1280, false));
}

void TestDashboardBrowser::phoneScreen()
{
    // A narrow phone: nothing wider than the screen, the charts still drawn.
    QVERIFY(!m_devtools
                 .call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       {{QStringLiteral("width"), 390},
                        {QStringLiteral("height"), 844},
                        {QStringLiteral("deviceScaleFactor"), 1},
                        {QStringLiteral("mobile"), true}})
                 .contains(QLatin1String("error")));
    // The previous test left a load event behind, which would end the wait below before the new
    // page is there.
    m_devtools.forgetEvents();
    QVERIFY(!m_devtools
                 .call(QStringLiteral("Page.navigate"),
                       {{QStringLiteral("url"), m_origin + QStringLiteral("/dashboard?from=2025-08-04")}})
                 .contains(QLatin1String("error")));
    QVERIFY(m_devtools.waitForEvent(QStringLiteral("Page.loadEventFired"), 30000));
    QCOMPARE(m_devtools.evaluate(QString::fromLatin1(kWaitReady)).toString(), QStringLiteral("ready"));
    // The page may be ready while the charts are still adapting to the narrow screen, so their
    // sizes are read two frames later.
    QCOMPARE(m_devtools.evaluate(QString::fromLatin1(kNextFrames)).toBool(), true);
    const QJsonObject shown = m_devtools.evaluate(QString::fromLatin1(kReadPage)).toObject();
    // The scroll width grows with any content that sticks out, so this catches a single element
    // that is too wide.
    QVERIFY(shown.value(QLatin1String("width")).toInt() <= 390);
    QCOMPARE(shown.value(QLatin1String("violations")).toInt(), 0);
    for (const char *name : {"procedures", "videos", "activity"})
        QVERIFY2(shown[QLatin1String("charts")][QLatin1String(name)][QLatin1String("drawn")].toDouble() >
                     10000,
                 name);
    // The dates chosen stay in the form and narrow the figures.
    QCOMPARE(m_devtools.evaluate(QStringLiteral("document.getElementById('from').value")).toString(),
             QStringLiteral("2025-08-04"));
    const Expected db = readDatabase(m_receiver->store(), UsagePeriods(QTimeZone("Europe/Madrid")));
    // The chosen date leaves out period -1 and nothing else, so the total must fall by exactly
    // that period's reports. at() throws if the fixtures hold none there, instead of quietly
    // subtracting 0.
    QCOMPARE(digits(shown.value(QLatin1String("reports"))), db.totalReports - db.reports.at(-1));
    QVERIFY(screenshot(QStringLiteral("dashboard-phone.png"), 390, true));
}

bool TestDashboardBrowser::show(const QString &url)
{
    // Old events go before the navigation, so the load event found afterwards belongs to this
    // page.
    m_devtools.forgetEvents();
    if (m_devtools.call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}})
            .contains(QLatin1String("error")))
        return false;
    return m_devtools.waitForEvent(QStringLiteral("Page.loadEventFired"), 30000) &&
           m_devtools.evaluate(QString::fromLatin1(kWaitReady)).toString() == QLatin1String("ready");
}

void TestDashboardBrowser::fixtureSectionTravelsEndToEnd()
{
    // A section that only the catalogue knows, given to the guide and the
    // receiver alike: counted, sent from the outbox, validated, stored in a
    // column the migration made, counted for the dashboard and drawn under
    // its title.
    const SectionCatalogue grown = fixtureCatalogue();
    // A separate directory and receiver, so the extra column and its reports do not reach the
    // database the other tests read.
    QTemporaryDir dir;
    LoopbackReceiver receiver(dir.path());
    receiver.config.certificateFile = m_receiver->cert.certPath; // the one the browser trusts
    receiver.config.keyFile = m_receiver->cert.keyPath;
    // Set before start(), so that the database is prepared with the extra section.
    receiver.config.sections = grown;
    receiver.config.dashboardUser = QString::fromLatin1(kUser);
    receiver.config.dashboardPassword = QString::fromLatin1(kPassword);
    receiver.config.dashboardTimeZone = QStringLiteral("Europe/Madrid");
    QVERIFY(receiver.start());

    // The uploader signs in with the receiver's reporting account, which is not the dashboard's
    // login.
    UsageSettings settings;
    settings.host = QStringLiteral("localhost");
    settings.port = receiver.port();
    settings.username = receiver.config.accountUser;
    settings.password = receiver.config.accountPassword;
    settings.db = QStringLiteral("usage");
    settings.extraCaFile = m_receiver->cert.certPath;
    // A clock moved by hand and a seeded random source make the run the same every time, whatever
    // the day.
    ManualTime time(QDateTime(QDate(2025, 9, 10), QTime(8, 30)));
    SeededRandom random(20250910);
    UseCounter counter(grown, std::make_unique<UsageStore>(dir.filePath(QStringLiteral("usage.sqlite"))),
                       std::make_unique<ReportUploader>(settings), time, random);
    // Set up before anything is counted, so that no delivery can be missed.
    QSignalSpy delivered(&counter, &UseCounter::reportDelivered);
    // Uses are counted by the section's key, "FIXT_", while the page marks its rows with the code,
    // "FIXT". The single use of another section shows that the three stay apart.
    for (int i = 0; i < 3; ++i)
        counter.UseUpdate(QStringLiteral("FIXT_"));
    counter.UseUpdate(QStringLiteral("AFS1_"));
    // Nine days on from the uses, so that the reading below finds a report due.
    time.set(QDateTime(QDate(2025, 9, 19), QTime(9, 0)));
    counter.readCurrentData();
    // wait() only notices a signal still to come, so a delivery already made is checked for first;
    // otherwise the test would wait in vain.
    QVERIFY(delivered.count() > 0 || delivered.wait(30000));
    QVERIFY(receiver.server().dashboard()->keptCounts().foldAll());

    QVERIFY(show(QStringLiteral("https://127.0.0.1:%1/dashboard").arg(receiver.port())));
    // Where the row or the chart's set is missing the script returns empty text or -1, so a
    // failure shows whether the section is absent or merely counted wrong.
    const QJsonObject shown = m_devtools
                                  .evaluate(QStringLiteral(R"JS((() => {
  const row = document.querySelector('#ranking tbody tr[data-section="FIXT"]');
  const chart = Chart.getChart(document.getElementById('chart-procedures'));
  const set = chart ? chart.data.datasets.find((d) => d.section === 'FIXT') : null;
  return { title: row ? row.cells[1].textContent : '', uses: row ? row.querySelector('.uses').textContent : '',
           label: set ? set.label : '', colour: set ? set.backgroundColor : '',
           drawn: set ? set.data.reduce((a, b) => a + b, 0) : -1,
           violations: Number(document.documentElement.dataset.violations || 0) };
})())JS"))
                                  .toObject();
    QVERIFY2(shown.value(QLatin1String("title")).toString().startsWith(QStringLiteral("Familia de prueba")),
             qPrintable(QJsonDocument(shown).toJson()));
    QCOMPARE(shown.value(QLatin1String("uses")).toString(), QStringLiteral("3"));
    QCOMPARE(shown.value(QLatin1String("label")).toString(), QStringLiteral("Familia de prueba"));
    QCOMPARE(shown.value(QLatin1String("colour")).toString(), QStringLiteral("#123456"));
    // The sum over all the chart's periods, so it does not matter which bar the three uses fall
    // in.
    QCOMPARE(shown.value(QLatin1String("drawn")).toInt(), 3);
    QCOMPARE(shown.value(QLatin1String("violations")).toInt(), 0);
}

void TestDashboardBrowser::saysWhileTheCountsAreBuilt()
{
    // Another receiver of the fleet holds the fold (its advisory lock), so
    // here the counts are not built yet: the page says so, in Spanish, and
    // shows what there is.
    QTemporaryDir pgDir, dir;
    // Declared after the directories and before the receiver, so on leaving, the receiver goes
    // first, then the database server, then the files.
    LoopbackPostgres pg;
    QString whyNot;
    if (!pg.start(pgDir.path(), &whyNot))
        QSKIP(qPrintable(whyNot));
    LoopbackReceiver receiver(dir.path());
    pg.configure(receiver.config);
    receiver.config.certificateFile = m_receiver->cert.certPath;
    receiver.config.keyFile = m_receiver->cert.keyPath;
    receiver.config.dashboardUser = QString::fromLatin1(kUser);
    receiver.config.dashboardPassword = QString::fromLatin1(kPassword);
    receiver.config.dashboardTimeZone = QStringLiteral("Europe/Madrid");
    {
        // The connection and its query live in a block of their own because removeDatabase() below
        // requires that no object still uses the connection.
        QSqlDatabase other = DbLane::addConnection(receiver.config, QStringLiteral("folder"));
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // An advisory lock belongs to the database session that took it, so this connection stays
        // open while the page is read. It is taken before the receiver starts, or the receiver
        // might fold first and there would be nothing to announce.
        QVERIFY(lock.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(ReceiverSchema::kFoldLock)));
        QVERIFY(receiver.start());
        QVERIFY(storeKnownReports(receiver.store()));
        // show() insists on "ready": unfinished counts are a note on a working page, not an error.
        QVERIFY(show(QStringLiteral("https://127.0.0.1:%1/dashboard").arg(receiver.port())));
        const QJsonObject shown =
            m_devtools
                .evaluate(QStringLiteral("({ state: document.documentElement.dataset.counting, "
                                         "hidden: document.getElementById('counting').hidden, "
                                         "text: document.getElementById('counting').textContent })"))
                .toObject();
        QCOMPARE(shown.value(QLatin1String("state")).toString(), QStringLiteral("building"));
        QCOMPARE(shown.value(QLatin1String("hidden")).toBool(), false);
        QVERIFY2(shown.value(QLatin1String("text"))
                     .toString()
                     .startsWith(
                         QStringLiteral("Todavía se están contando los informes guardados (faltan unos 10)")),
                 qPrintable(shown.value(QLatin1String("text")).toString()));
        QVERIFY(screenshot(QStringLiteral("dashboard-building.png"), 1280, false));
        // Once the fold may run, the counts are built and the note goes.
        QVERIFY(lock.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(ReceiverSchema::kFoldLock)));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("folder"));
    // With the lock free the fold can run to its end, and the page loaded next must report "kept".
    QVERIFY(receiver.server().dashboard()->keptCounts().foldAll());
    QVERIFY(show(QStringLiteral("https://127.0.0.1:%1/dashboard").arg(receiver.port())));
    QCOMPARE(m_devtools.evaluate(QStringLiteral("document.documentElement.dataset.counting")).toString(),
             QStringLiteral("kept"));
    QCOMPARE(m_devtools.evaluate(QStringLiteral("document.getElementById('counting').hidden")).toBool(),
             true);
}

// Makes the emulated screen as tall as the document, takes the picture and writes it out. False
// means that the page had no height, the picture did not decode, its width was wrong or the file
// could not be written in full.
bool TestDashboardBrowser::screenshot(const QString &file, int width, bool mobile)
{
    // The whole page, as tall as it is.
    const int height = m_devtools.evaluate(QStringLiteral("document.documentElement.scrollHeight")).toInt();
    if (height <= 0)
        return false;
    m_devtools.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                    {{QStringLiteral("width"), width},
                     {QStringLiteral("height"), height},
                     {QStringLiteral("deviceScaleFactor"), 1},
                     {QStringLiteral("mobile"), mobile}});
    // The new size makes the charts draw again; without this wait the picture could catch them
    // halfway.
    m_devtools.evaluate(QString::fromLatin1(kNextFrames));
    const QJsonObject shot = m_devtools.call(QStringLiteral("Page.captureScreenshot"),
                                             {{QStringLiteral("format"), QStringLiteral("png")}}, 30000);
    // A failed capture has no data field, so the bytes are empty and decoding them fails below.
    const QByteArray png = QByteArray::fromBase64(shot.value(QLatin1String("data")).toString().toLatin1());
    QImage image;
    // At a scale factor of 1 an image pixel is a page pixel, so the width must match exactly.
    if (!image.loadFromData(png, "PNG") || image.width() != width)
        return false;
    QFile out(QDir(artefactDir()).filePath(file));
    // The bytes are stored as the browser sent them; the decoded image served only for the check.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return false;
    qInfo().noquote() << "screenshot:" << out.fileName();
    return true;
}

void TestDashboardBrowser::loginInTheAddressBarAndDatesInSpanish()
{
    // An operator who types the login into the address bar gets the figures:
    // the page's own requests go to its origin, without the login (a fetch
    // of a URL with one is refused by the browser).
    QString withLogin = m_origin;
    // The name and password consist of letters, digits and hyphens, so they can stand in the
    // address without escaping.
    withLogin.replace(
        QStringLiteral("https://"),
        QStringLiteral("https://%1:%2@").arg(QString::fromLatin1(kUser), QString::fromLatin1(kPassword)));
    QVERIFY(show(withLogin + QStringLiteral("/dashboard")));
    QCOMPARE(m_devtools.evaluate(QStringLiteral("document.getElementById('message').textContent")).toString(),
             QString());

    // Dates the wrong way round are said in the page's language only.
    m_devtools.forgetEvents();
    // show() would not do here, since it takes any state but "ready" as a failure and this page
    // must end in "error".
    QVERIFY(!m_devtools
                 .call(QStringLiteral("Page.navigate"),
                       {{QStringLiteral("url"),
                         m_origin + QStringLiteral("/dashboard?from=2026-01-10&to=2025-01-01")}})
                 .contains(QLatin1String("error")));
    QVERIFY(m_devtools.waitForEvent(QStringLiteral("Page.loadEventFired"), 30000));
    QCOMPARE(m_devtools.evaluate(QString::fromLatin1(kWaitReady)).toString(), QStringLiteral("error"));
    const QString said =
        m_devtools.evaluate(QStringLiteral("document.getElementById('message').textContent")).toString();
    // The whole text is compared, so anything added in another language would fail the test.
    QCOMPARE(said, QStringLiteral("Revise las fechas: «Desde» es posterior a «Hasta»."));
}

// A core application is enough: it provides the event loop that the sockets and waits need, and
// the drawing is done in the browser's own process, so the test needs no display.
QTEST_GUILESS_MAIN(TestDashboardBrowser)
#include "tst_dashboardbrowser.moc"
