#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QTest>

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
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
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

LoopbackReceiver::~LoopbackReceiver() = default;

quint16 LoopbackReceiver::start(quint16 port)
{
    stop();
    config.port = port;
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

QList<QStringList> exportedRows(ReportStore &store)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString error;
    if (!store.exportCsv(buf, &error))
        qWarning() << error;
    QList<QStringList> rows;
    const QList<QByteArray> lines = buf.data().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) // line 0 is the header
        if (!lines[i].trimmed().isEmpty())
            rows << QString::fromUtf8(lines[i].trimmed()).split(QLatin1Char(','));
    return rows;
}

} // namespace ardevo::test
