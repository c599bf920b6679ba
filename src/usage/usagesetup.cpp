#include "usage/usagesetup.h"

#include "core/log.h"
#include "core/usagestore.h"
#include "usage/reportuploader.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace ardevo {

namespace {

// A value as the log may quote it: a pasted page of text is cut short.
QString quoted(const QString &value)
{
    constexpr qsizetype shown = 60;
    if (value.size() <= shown)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return QStringLiteral("\"%1…\" (%2 characters)").arg(value.left(shown)).arg(value.size());
}

// What `host` may be: a DNS name or an IP address, nothing a URL adds around
// it (a scheme, a port, a login, a path), which would send the report
// somewhere else than the operator meant.
bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        QUrl url;
        url.setHost(host.mid(1, host.size() - 2), QUrl::StrictMode);
        return url.isValid() && url.host().contains(QLatin1Char(':'));
    }
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
                return false;
    }
    return true;
}

} // namespace

QString defaultUsageConfigPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("ardevo.ini"));
}

UsageSettings loadUsageSettings(const QString &configPathFromCommandLine)
{
    QString path = configPathFromCommandLine;
    if (path.isEmpty())
        path = qEnvironmentVariable("ARDEVO_CONFIG");
    if (path.isEmpty())
        path = defaultUsageConfigPath();

    UsageSettings s;
    const QFileInfo file(path);
    if (!file.exists()) {
        qCInfo(diag) << "usage settings: no configuration file at" << path;
        return s;
    }
    // A pipe or a device would be read until it ends, which may be never.
    if (!file.isFile()) {
        qCWarning(diag) << "usage settings:" << path << "is not a regular file; reports wait in the outbox";
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("receiver"));
    s.host = ini.value(QStringLiteral("host")).toString().trimmed();
    if (!s.host.isEmpty() && !isHostName(s.host)) {
        qCWarning(diag).noquote() << QStringLiteral(
                                         "usage settings: host %1 is not a host name (write the name "
                                         "alone, as usage.example.com: no https://, port, login or "
                                         "path); reports wait in the outbox")
                                         .arg(quoted(s.host));
        s.host.clear();
    }
    bool portRead = true;
    if (ini.contains(QStringLiteral("port"))) {
        // Read as text: a number past 2^32 would otherwise wrap round to a port.
        const QString port = ini.value(QStringLiteral("port")).toString().trimmed();
        const uint number = port.toUInt(&portRead);
        portRead = portRead && number >= 1 && number <= 65535;
        if (portRead)
            s.port = int(number);
        else
            qCWarning(diag).noquote()
                << QStringLiteral(
                       "usage settings: port %1 is not a port number from 1 to 65535; reports wait "
                       "in the outbox")
                       .arg(quoted(port));
    }
    s.servername = ini.value(QStringLiteral("servername"), s.servername).toString();
    s.username = ini.value(QStringLiteral("username")).toString();
    s.password = ini.value(QStringLiteral("password")).toString();
    s.db = ini.value(QStringLiteral("db")).toString();
    if (ini.contains(QStringLiteral("timeoutSecs"))) {
        bool number = false;
        const int secs = ini.value(QStringLiteral("timeoutSecs")).toString().trimmed().toInt(&number);
        // 0 or less would turn the time-out off: a report stuck for good.
        if (number && secs >= 1 && secs <= 300)
            s.timeoutMs = secs * 1000;
        else
            qCWarning(diag).noquote()
                << QStringLiteral("usage settings: timeoutSecs must be a whole number of seconds "
                                  "from 1 to 300 (found \"%1\"); using %2")
                       .arg(ini.value(QStringLiteral("timeoutSecs")).toString())
                       .arg(s.timeoutMs / 1000);
    }
    const QString ca = ini.value(QStringLiteral("extraCaFile")).toString();
    if (!ca.isEmpty())
        s.extraCaFile = QFileInfo(path).dir().absoluteFilePath(ca);
    if (ini.status() != QSettings::NoError)
        qCWarning(diag) << "usage settings: cannot read" << path;
    // A report sent to a port the operator did not name would go to whoever listens there.
    if (!portRead)
        s.host.clear();
    return s;
}

std::unique_ptr<UseCounter> createUseCounter(const UsageSettings &settings, TimeSource &time,
                                             RandomSource &random, const QString &storePath, QObject *parent)
{
    const QString path = storePath.isEmpty()
                             ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                   .filePath(QStringLiteral("usage.sqlite"))
                             : storePath;
    return std::make_unique<UseCounter>(std::make_unique<UsageStore>(path), std::make_unique<ReportUploader>(settings),
                                        time, random, parent);
}

} // namespace ardevo
