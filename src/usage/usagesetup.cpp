#include "usage/usagesetup.h"

#include "core/log.h"
#include "core/usagestore.h"
#include "usage/reportuploader.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ardevo {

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
    if (!QFileInfo::exists(path)) {
        qCWarning(diag) << "usage settings: no configuration file at" << path;
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("receiver"));
    s.host = ini.value(QStringLiteral("host")).toString();
    s.port = ini.value(QStringLiteral("port"), s.port).toInt();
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
    if (s.port <= 0 || s.port > 65535) {
        qCWarning(diag) << "usage settings: port out of range, using 443";
        s.port = 443;
    }
    return s;
}

std::unique_ptr<UseCounter> createUseCounter(const UsageSettings &settings, TimeSource &time,
                                             RandomSource &random, const QString &storePath, QObject *parent)
{
    const QString path = storePath.isEmpty()
                             ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                   .filePath(QStringLiteral("usage.sqlite"))
                             : storePath;
    return std::make_unique<UseCounter>(QStringLiteral("Ardevo"), std::make_unique<UsageStore>(path),
                                        std::make_unique<ReportUploader>(settings), time, random, parent);
}

} // namespace ardevo
