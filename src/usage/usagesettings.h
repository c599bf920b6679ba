#pragma once
#include <QString>

namespace ardevo {

// Where usage reports go and the account the receiver expects. Read from the
// configuration file only; the password lives nowhere else and is never
// printed (this struct deliberately has no debug output).
struct UsageSettings {
    QString host; // receiver host name; empty: reports wait in the outbox
    int port = 443;
    QString servername = QStringLiteral("localhost");
    QString username;
    QString password;
    QString db;
    QString extraCaFile; // PEM file trusted in addition to the system CAs
    int timeoutMs = 30000;
};

} // namespace ardevo
