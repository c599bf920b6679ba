// Where the app's usage settings come from.
#include "usage/usagesetup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ardevo;

// Writes small INI files and reads them back through loadUsageSettings(), first to see which file
// is chosen and then how its values are turned into settings.
class TestUsageSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void source_data();
    void source();
    void values();
    void timeout_data();
    void timeout();

private:
    static void write(const QString &path, const QByteArray &text);
    // Lives as long as the test object, so the files made once in initTestCase() serve all the
    // rows of source().
    QTemporaryDir m_dir;
};

// Creates the parent folders first, which conf/full.ini needs. QVERIFY returns from this helper
// alone: the failure is recorded, but the calling test runs on.
void TestUsageSetup::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void TestUsageSetup::initTestCase()
{
    // Has to come before the default path is written to: test mode points QStandardPaths at
    // separate locations, away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // Each file names a different host, so the host alone tells which one was read.
    write(m_dir.filePath(QStringLiteral("cli.ini")), "[receiver]\nhost=cli.example\n");
    write(m_dir.filePath(QStringLiteral("env.ini")), "[receiver]\nhost=env.example\n");
    write(defaultUsageConfigPath(), "[receiver]\nhost=default.example\n");
}

// An empty cell means that source isn't given at all; an empty host means that no file was read.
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
    // The variable belongs to the process and would otherwise carry over from the row before.
    if (environment.isEmpty())
        qunsetenv("ARDEVO_CONFIG");
    else
        qputenv("ARDEVO_CONFIG", m_dir.filePath(environment).toLocal8Bit());
    // Joining an empty name to the directory would give the directory itself, not the absence of a
    // --config argument.
    const QString cli = commandLine.isEmpty() ? QString() : m_dir.filePath(commandLine);
    QCOMPARE(loadUsageSettings(cli).host, host);
}

void TestUsageSetup::values()
{
    const QString path = m_dir.filePath(QStringLiteral("conf/full.ini"));
    // The password contains ; # and =, which have a meaning in INI files, so it's quoted in the
    // file and must come back without the quotes.
    write(path, "[receiver]\nhost=usage.example\nport=8443\nusername=app\npassword=\"p;a#s=s+w&d\"\n"
                "db=stats\nextraCaFile=private-ca.pem\n");
    const UsageSettings s = loadUsageSettings(path);
    QCOMPARE(s.host, QStringLiteral("usage.example"));
    QCOMPARE(s.port, 8443);
    QCOMPARE(s.servername, QStringLiteral("localhost"));
    QCOMPARE(s.username, QStringLiteral("app"));
    QCOMPARE(s.password, QStringLiteral("p;a#s=s+w&d"));
    QCOMPARE(s.db, QStringLiteral("stats"));
    // A relative certificate path is taken from the folder of the INI file, conf, and not from the
    // working directory.
    QCOMPARE(s.extraCaFile, m_dir.filePath(QStringLiteral("conf/private-ca.pem")));

    // A missing file gives the defaults and an empty host rather than a failure.
    const UsageSettings none = loadUsageSettings(m_dir.filePath(QStringLiteral("absent.ini")));
    QCOMPARE(none.port, 443);
    QCOMPARE(none.servername, QStringLiteral("localhost"));
    QVERIFY(none.host.isEmpty());
}

void TestUsageSetup::timeout_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("refused");
    QTest::newRow("absent: the default") << QByteArray() << 30000 << false;
    // Both limits are inside the range: 1 gives 1000 ms and 300 gives 300000 ms, while 0 and 301
    // just outside fall back to 30000.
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
    // Registered before the load, since an expected message that doesn't come fails the test. The
    // refused rows thus demand the warning, not just the default value.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "timeoutSecs must be a whole number of seconds from 1 to 300 "
                                               "\\(found .*\\); using 30")));
    QCOMPARE(loadUsageSettings(path).timeoutMs, ms);
}

QTEST_GUILESS_MAIN(TestUsageSetup)
#include "tst_usagesetup.moc"
