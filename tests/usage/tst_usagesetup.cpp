// Where the app's usage settings come from.
#include "usage/usagesetup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ardevo;

// Writes small ini files, loads them with loadUsageSettings() and compares the resulting fields,
// which pins down how settings are found, defaulted and refused. initTestCase() lays out three
// files that differ in their host, and source() tells from the host which one was read. The other
// tests pass an explicit path of their own, so they do not depend on ARDEVO_CONFIG, which source()
// leaves set. Where a warning is expected, it is registered before the load, because QTest matches
// messages as they arrive.
class TestUsageSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void source_data();
    void source();
    void values();
    void timeout_data();
    void timeout();
    void receiverAddress_data();
    void receiverAddress();
    void notARegularFile();

private:
    static void write(const QString &path, const QByteArray &text);
    QTemporaryDir m_dir;
};

// Creates missing parent folders, then replaces the file's content. The text reaches the file when
// f closes at the end of the function, so a caller can load it straight after. A failed QVERIFY
// returns from this helper but not from its caller, although the test is still marked as failed.
void TestUsageSetup::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void TestUsageSetup::initTestCase()
{
    // Test mode moves the writable QStandardPaths locations away from the user's own. It has to be
    // on before defaultUsageConfigPath() is asked below, or a path taken from those locations
    // would point at the user's real settings.
    QStandardPaths::setTestModeEnabled(true);
    write(m_dir.filePath(QStringLiteral("cli.ini")), "[receiver]\nhost=cli.example\n");
    write(m_dir.filePath(QStringLiteral("env.ini")), "[receiver]\nhost=env.example\n");
    write(defaultUsageConfigPath(), "[receiver]\nhost=default.example\n");
}

void TestUsageSetup::source_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("host");
    QTest::newRow("--config wins") << "cli.ini"
                                   << "env.ini"
                                   << "cli.example";
    QTest::newRow("then ARDEVO_CONFIG") << ""
                                        << "env.ini"
                                        << "env.example";
    QTest::newRow("then the default file") << ""
                                           << ""
                                           << "default.example";
    // A named file that is missing is not silently replaced by another one.
    QTest::newRow("named file missing") << "missing.ini"
                                        << "env.ini"
                                        << "";
}

void TestUsageSetup::source()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, environment);
    QFETCH(QString, host);
    // The environment belongs to the whole process, so a row without a value must clear what the
    // row before it set; otherwise the default-file row would still read env.ini.
    if (environment.isEmpty())
        qunsetenv("ARDEVO_CONFIG");
    else
        qputenv("ARDEVO_CONFIG", m_dir.filePath(environment).toLocal8Bit());
    // A null string stands for a start without --config.
    const QString cli = commandLine.isEmpty() ? QString() : m_dir.filePath(commandLine);
    QCOMPARE(loadUsageSettings(cli).host, host);
}

void TestUsageSetup::values()
{
    const QString path = m_dir.filePath(QStringLiteral("conf/full.ini"));
    // The password is quoted because it holds characters with a meaning in ini files, such as ;
    // and =. It must come back whole and without its quotes.
    write(path, "[receiver]\nhost=usage.example\nport=8443\nusername=app\npassword=\"p;a#s=s+w&d\"\n"
                "db=stats\nextraCaFile=private-ca.pem\n");
    const UsageSettings s = loadUsageSettings(path);
    QCOMPARE(s.host, QStringLiteral("usage.example"));
    QCOMPARE(s.port, 8443);
    // The file above has no servername, so this is the default.
    QCOMPARE(s.servername, QStringLiteral("localhost"));
    QCOMPARE(s.username, QStringLiteral("app"));
    QCOMPARE(s.password, QStringLiteral("p;a#s=s+w&d"));
    QCOMPARE(s.db, QStringLiteral("stats"));
    // A relative certificate path is taken from the ini file's folder, here conf/, and not from
    // the working directory.
    QCOMPARE(s.extraCaFile, m_dir.filePath(QStringLiteral("conf/private-ca.pem")));

    const UsageSettings none = loadUsageSettings(m_dir.filePath(QStringLiteral("absent.ini")));
    QCOMPARE(none.port, 443);
    QCOMPARE(none.servername, QStringLiteral("localhost"));
    QVERIFY(none.host.isEmpty());
}

// Seconds in the file become milliseconds in the settings: 300 gives 300000. Both ends of the
// range 1 to 300 are accepted, while 0 and 301, just outside it, fall back to 30 seconds, as does
// text that is no number.
void TestUsageSetup::timeout_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("refused");
    QTest::newRow("absent: the default") << QByteArray() << 30000 << false;
    QTest::newRow("lowest") << QByteArray("timeoutSecs=1") << 1000 << false;
    QTest::newRow("highest") << QByteArray("timeoutSecs=300") << 300000 << false;
    // Zero or less would switch the time-out off and leave a report hanging for good.
    QTest::newRow("zero") << QByteArray("timeoutSecs=0") << 30000 << true;
    QTest::newRow("negative") << QByteArray("timeoutSecs=-5") << 30000 << true;
    QTest::newRow("too long") << QByteArray("timeoutSecs=301") << 30000 << true;
    QTest::newRow("not a number") << QByteArray("timeoutSecs=soon") << 30000 << true;
}

void TestUsageSetup::timeout()
{
    QFETCH(QByteArray, line);
    QFETCH(int, ms);
    QFETCH(bool, refused);
    const QString path = m_dir.filePath(QStringLiteral("timeout.ini"));
    write(path, "[receiver]\nhost=usage.example\n" + line + "\n");
    // An expected message that does not arrive fails the test, so this checks the warning as well
    // as silencing it.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "timeoutSecs must be a whole number of seconds from 1 to 300 "
                                               "\\(found .*\\); using 30")));
    QCOMPARE(loadUsageSettings(path).timeoutMs, ms);
}

// A bad port empties the host just as a bad host does, and the port goes back to 443. With port=0,
// for example, usage.example.com is a usable name but is dropped too, so reports wait instead of
// going to a port nobody configured.
void TestUsageSetup::receiverAddress_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("host"); // empty: reports wait in the outbox
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("warning");
    QTest::newRow("a name") << QByteArray("host=usage.example.com") << "usage.example.com" << 443
                            << QString();
    QTest::newRow("an address") << QByteArray("host=192.0.2.7\nport=8443") << "192.0.2.7" << 8443
                                << QString();
    QTest::newRow("an IPv6 address") << QByteArray("host=[2001:db8::7]") << "[2001:db8::7]" << 443
                                     << QString();
    const QString notAHost = QStringLiteral("host \"%1\" is not a host name");
    QTest::newRow("a URL") << QByteArray("host=https://usage.example.com") << "" << 443
                           << notAHost.arg("https://usage.example.com");
    QTest::newRow("with its port") << QByteArray("host=usage.example.com:8443") << "" << 443
                                   << notAHost.arg("usage.example.com:8443");
    QTest::newRow("with a login") << QByteArray("host=app@usage.example.com") << "" << 443
                                  << notAHost.arg("app@usage.example.com");
    QTest::newRow("a space") << QByteArray("host=usage example") << "" << 443
                             << notAHost.arg("usage example");
    // The warning quotes the first 60 characters and gives the full length, so a huge value cannot
    // flood the log.
    QTest::newRow("a page of text")
        << "host=" + QByteArray(5000, 'a') << "" << 443
        << QStringLiteral("host \"%1…\" (5000 characters) is not a host name").arg(QString(60, u'a'));
    // 2^32 + 443 would wrap round to 443 if it were read as a number first.
    QTest::newRow("a port past 2^32") << QByteArray("host=usage.example.com\nport=4294967739") << "" << 443
                                      << QStringLiteral("port \"4294967739\" is not a port number");
    QTest::newRow("port zero") << QByteArray("host=usage.example.com\nport=0") << "" << 443
                               << QStringLiteral("port \"0\" is not a port number");
    QTest::newRow("port not a number") << QByteArray("host=usage.example.com\nport=https") << "" << 443
                                       << QStringLiteral("port \"https\" is not a port number");
}

void TestUsageSetup::receiverAddress()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, warning);
    const QString path = m_dir.filePath(QStringLiteral("address.ini"));
    write(path, "[receiver]\n" + lines + "\n");
    // The expected text is escaped because its dots and parentheses would otherwise act as pattern
    // syntax.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("usage settings: ") +
                                                QRegularExpression::escape(warning) + QStringLiteral(".*")));
    const UsageSettings s = loadUsageSettings(path);
    QCOMPARE(s.host, host);
    QCOMPARE(s.port, port);
}

void TestUsageSetup::notARegularFile()
{
    // A pipe nobody writes to would hold the guide at start for good.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.ini"));
    // Needs the mkfifo command: if it cannot be started, execute() returns a negative value and
    // the test fails here.
    QVERIFY(QProcess::execute(QStringLiteral("mkfifo"), {fifo}) == 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a regular file")));
    // Opening a pipe for reading blocks until a writer appears, so a loader that opened the file
    // before checking its type would hang here rather than fail.
    QVERIFY(loadUsageSettings(fifo).host.isEmpty());
    // One ignoreMessage() covers one message, so the folder case registers its own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a regular file")));
    QVERIFY(loadUsageSettings(m_dir.path()).host.isEmpty());
}

QTEST_GUILESS_MAIN(TestUsageSetup)
#include "tst_usagesetup.moc"
