#include "receiverconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace ardevo {

std::optional<ReceiverConfig> loadReceiverConfig(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("no configuration file at %1").arg(path));

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return fail(QStringLiteral("cannot read %1").arg(path));
    const QDir base = QFileInfo(path).absoluteDir();
    auto file = [&](const QString &key) {
        const QString v = ini.value(key).toString();
        return v.isEmpty() ? v : base.absoluteFilePath(v);
    };

    ReceiverConfig c;
    c.certificateFile = file(QStringLiteral("tls/certificate"));
    c.keyFile = file(QStringLiteral("tls/key"));
    if (c.certificateFile.isEmpty() || c.keyFile.isEmpty())
        return fail(QStringLiteral("tls/certificate and tls/key are required"));

    const QString address = ini.value(QStringLiteral("listen/address"), QStringLiteral("127.0.0.1")).toString();
    if (!c.listenAddress.setAddress(address))
        return fail(QStringLiteral("listen/address is not an IP address: %1").arg(address));
    bool ok = false;
    const int port = ini.value(QStringLiteral("listen/port"), c.port).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("listen/port out of range"));
    c.port = quint16(port);

    c.accountUser = ini.value(QStringLiteral("account/username")).toString();
    c.accountPassword = ini.value(QStringLiteral("account/password")).toString();
    // An empty account would let anybody in.
    if (c.accountUser.isEmpty() || c.accountPassword.isEmpty())
        return fail(QStringLiteral("account/username and account/password are required"));

    c.dbDriver = ini.value(QStringLiteral("database/driver"), c.dbDriver).toString().toUpper();
    if (c.dbDriver != QLatin1String("QSQLITE") && c.dbDriver != QLatin1String("QPSQL"))
        return fail(QStringLiteral("database/driver must be QSQLITE or QPSQL"));
    c.dbPath = file(QStringLiteral("database/path"));
    if (c.dbPath.isEmpty())
        c.dbPath = base.absoluteFilePath(QStringLiteral("reports.sqlite"));
    c.dbHost = ini.value(QStringLiteral("database/host")).toString();
    c.dbPort = ini.value(QStringLiteral("database/port"), c.dbPort).toInt();
    c.dbName = ini.value(QStringLiteral("database/name")).toString();
    c.dbUser = ini.value(QStringLiteral("database/username")).toString();
    c.dbPassword = ini.value(QStringLiteral("database/password")).toString();
    if (c.dbDriver == QLatin1String("QPSQL") && c.dbName.isEmpty())
        return fail(QStringLiteral("database/name is required for QPSQL"));

    const qlonglong limit = ini.value(QStringLiteral("limits/maxBodyBytes"), qlonglong(c.maxBodyBytes)).toLongLong();
    if (limit <= 0)
        return fail(QStringLiteral("limits/maxBodyBytes must be positive"));
    c.maxBodyBytes = qsizetype(limit);
    return c;
}

} // namespace ardevo
