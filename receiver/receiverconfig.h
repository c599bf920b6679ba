#pragma once
#include <QHostAddress>
#include <QString>
#include <optional>

namespace ardevo {

// The receiver's own configuration (an INI file). Paths in it are taken
// relative to the file's folder.
struct ReceiverConfig {
    QString certificateFile;
    QString keyFile;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8443;

    QString accountUser;
    QString accountPassword;

    QString dbDriver = QStringLiteral("QSQLITE"); // or QPSQL
    QString dbPath;                               // SQLite file
    QString dbHost;                               // PostgreSQL
    int dbPort = 5432;
    QString dbName;
    QString dbUser;
    QString dbPassword;

    qsizetype maxBodyBytes = 8192;
};

// Returns nothing and sets *error when the file is missing or incomplete.
std::optional<ReceiverConfig> loadReceiverConfig(const QString &path, QString *error);

} // namespace ardevo
