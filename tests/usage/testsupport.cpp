/*
 * Gives the usage tests real services to talk to: a certificate made by openssl, a receiver on
 * loopback and a PostgreSQL server, each kept in a folder the caller supplies. The receiver's
 * constructor makes its certificate and fills in its config; start() opens the store once and puts
 * a new server on it, and stop() takes away only the server. The PostgreSQL helper has to be
 * started before configure() can hand its port and account to a config. exportedRows() reads a
 * store back through its CSV export.
 */
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <unistd.h>

namespace ardevo::test {

bool ThrowAwayCert::make(const QString &dir, const QString &name, const QString &altNames)
{
    certPath = QDir(dir).filePath(name + QStringLiteral("-cert.pem"));
    keyPath = QDir(dir).filePath(name + QStringLiteral("-key.pem"));
    // The common name follows the first DNS name, so a certificate made for
    // another host does not match localhost by its subject either.
    QString cn = QStringLiteral("localhost");
    for (const QString &alt : altNames.split(QLatin1Char(',')))
        if (alt.startsWith(QLatin1String("DNS:"))) {
            cn = alt.mid(4);
            break;
        }
    QProcess openssl;
    // An EC key is made in milliseconds, which keeps the test set-up quick.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + cn, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << "openssl failed:" << openssl.readAllStandardError();
        return false;
    }
    return true;
}

LoopbackReceiver::LoopbackReceiver(const QString &dir)
{
    cert.make(dir, QStringLiteral("receiver"));
    config.certificateFile = cert.certPath;
    config.keyFile = cert.keyPath;
    config.listenAddress = QHostAddress(QHostAddress::LocalHost);
    config.accountUser = QStringLiteral("fieldapp");
    config.accountPassword = QStringLiteral("k7#Qw+9z&L=p");
    config.dbPath = QDir(dir).filePath(QStringLiteral("reports.sqlite"));
}

// Members go in reverse order of declaration, so the server, which holds on to the store it was
// given, is destroyed before that store.
LoopbackReceiver::~LoopbackReceiver() = default;

quint16 LoopbackReceiver::start(quint16 port)
{
    stop();
    config.port = port;
    // The store outlives stop(), so a restart finds the same reports. For the same reason, changes
    // to the database settings count only before the first start.
    if (!m_store) {
        m_store = std::make_unique<ReportStore>(config);
        QString error;
        if (!m_store->open(&error)) {
            qWarning() << error;
            return 0;
        }
    }
    m_server = std::make_unique<ReceiverServer>(config, *m_store);
    QString error;
    m_port = m_server->listen(&error);
    if (m_port == 0)
        qWarning() << error;
    return m_port;
}

void LoopbackReceiver::stop()
{
    m_server.reset();
}

namespace {
const QString kPgUser = QStringLiteral("ardevo");
const QString kPgPassword = QStringLiteral("pg+Secret&1");
} // namespace

LoopbackPostgres::~LoopbackPostgres()
{
    // An immediate stop skips the orderly shutdown, which is fine for data that is thrown away.
    // Nothing is done unless start() got as far as a running server.
    if (m_running)
        run(m_bin + QStringLiteral("/pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-m"),
                                                QStringLiteral("immediate"), QStringLiteral("stop")});
}

bool LoopbackPostgres::run(const QString &program, const QStringList &args, QString *output)
{
    QProcess p;
    // With both channels merged, the output that start() puts into its reason also holds what the
    // program wrote to its error channel.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server refuses to run as root; then it runs as the postgres account.
    if (m_asPostgresUser)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                    args);
    else
        p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

bool LoopbackPostgres::start(const QString &dir, QString *whyNot)
{
    QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (initdb.isEmpty())
        initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"),
                                                {QStringLiteral("/usr/lib/postgresql/15/bin")});
    if (initdb.isEmpty()) {
        *whyNot = QStringLiteral("no PostgreSQL server installed");
        return false;
    }
    // Links are resolved first, because pg_ctl is then expected in the same folder as the real
    // initdb.
    m_bin = QFileInfo(QFileInfo(initdb).canonicalFilePath()).absolutePath();
    if (::geteuid() == 0) {
        m_asPostgresUser = true;
        // The postgres account must be able to create its data folder and log in here, so the
        // whole folder changes owner. The password file is written later and needs its own chown
        // below.
        if (QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("postgres"), dir}) != 0) {
            *whyNot = QStringLiteral("running as root without a postgres account");
            return false;
        }
    }
    const QString pwfile = QDir(dir).filePath(QStringLiteral("pgpass"));
    {
        // The block closes the file, and so flushes it, before initdb reads the password from it.
        QFile f(pwfile);
        f.open(QIODevice::WriteOnly);
        f.write(kPgPassword.toUtf8() + '\n');
    }
    if (m_asPostgresUser)
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), pwfile});
    m_data = QDir(dir).filePath(QStringLiteral("pgdata"));
    QString out;
    if (!run(m_bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), m_data, QStringLiteral("-U"), kPgUser,
              QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pwfile,
              QStringLiteral("-E"), QStringLiteral("UTF8")},
             &out)) {
        *whyNot = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // Port 0 lets the system pick a free port; its number is noted and the port released again so
    // that PostgreSQL can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    // The Unix socket goes into the test folder with -k, and -F turns off fsync, which saves time
    // on data nobody keeps.
    const QString options = QStringLiteral("-k %1 -h 127.0.0.1 -p %2 -F").arg(dir).arg(m_port);
    if (!run(m_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-w"),
              QStringLiteral("-l"), QDir(dir).filePath(QStringLiteral("pg.log")), QStringLiteral("start")},
             &out)) {
        *whyNot = QStringLiteral("the server did not start: ") + out;
        return false;
    }
    // Set only after pg_ctl -w has waited for a successful start, since the destructor relies on
    // it.
    m_running = true;
    return true;
}

void LoopbackPostgres::configure(ReceiverConfig &config) const
{
    config.dbDriver = QStringLiteral("QPSQL");
    config.dbHost = QStringLiteral("127.0.0.1");
    config.dbPort = m_port;
    config.dbName = QStringLiteral("postgres");
    config.dbUser = kPgUser;
    config.dbPassword = kPgPassword;
}

QList<QStringList> exportedRows(ReportStore &store)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString error;
    if (!store.exportCsv(buf, &error))
        qWarning() << error;
    QList<QStringList> rows;
    const QList<QByteArray> lines = buf.data().split('\n');
    // Trimming removes the carriage return left by the split at line feeds. Commas are split
    // without regard to quotes, so the values read back must not contain any.
    for (qsizetype i = 1; i < lines.size(); ++i) // line 0 is the header
        if (!lines[i].trimmed().isEmpty())
            rows << QString::fromUtf8(lines[i].trimmed()).split(QLatin1Char(','));
    return rows;
}

} // namespace ardevo::test
