// Where the app's usage settings come from.
#include "usage/usagesetup.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ardevo;

class TestUsageSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void source_data();
    void source();
    void values();

private:
    static void write(const QString &path, const QByteArray &text);
    QTemporaryDir m_dir;
};

void TestUsageSetup::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void TestUsageSetup::initTestCase()
{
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
    QTest::newRow("--config wins") << "cli.ini" << "env.ini" << "cli.example";
    QTest::newRow("then ARDEVO_CONFIG") << "" << "env.ini" << "env.example";
    QTest::newRow("then the default file") << "" << "" << "default.example";
    // A named file that is missing is not silently replaced by another one.
    QTest::newRow("named file missing") << "missing.ini" << "env.ini" << "";
}

void TestUsageSetup::source()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, environment);
    QFETCH(QString, host);
    if (environment.isEmpty())
        qunsetenv("ARDEVO_CONFIG");
    else
        qputenv("ARDEVO_CONFIG", m_dir.filePath(environment).toLocal8Bit());
    const QString cli = commandLine.isEmpty() ? QString() : m_dir.filePath(commandLine);
    QCOMPARE(loadUsageSettings(cli).host, host);
}

void TestUsageSetup::values()
{
    const QString path = m_dir.filePath(QStringLiteral("conf/full.ini"));
    write(path, "[receiver]\nhost=usage.example\nport=8443\nusername=app\npassword=\"p;a#s=s+w&d\"\n"
                "db=stats\nextraCaFile=private-ca.pem\n");
    const UsageSettings s = loadUsageSettings(path);
    QCOMPARE(s.host, QStringLiteral("usage.example"));
    QCOMPARE(s.port, 8443);
    QCOMPARE(s.servername, QStringLiteral("localhost"));
    QCOMPARE(s.username, QStringLiteral("app"));
    QCOMPARE(s.password, QStringLiteral("p;a#s=s+w&d"));
    QCOMPARE(s.db, QStringLiteral("stats"));
    QCOMPARE(s.extraCaFile, m_dir.filePath(QStringLiteral("conf/private-ca.pem")));

    const UsageSettings none = loadUsageSettings(m_dir.filePath(QStringLiteral("absent.ini")));
    QCOMPARE(none.port, 443);
    QCOMPARE(none.servername, QStringLiteral("localhost"));
    QVERIFY(none.host.isEmpty());
}

QTEST_GUILESS_MAIN(TestUsageSetup)
#include "tst_usagesetup.moc"
