#pragma once
#include "core/sectioncatalogue.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace ardevo {

// The receiver's own configuration (an INI file). Paths in it are taken
// relative to the file's folder.
struct ReceiverConfig {
    QString certificateFile;
    QString keyFile;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8443;

    QString accountUser;
    QString accountPassword;     // the plain form, still read from older files
    QString accountPasswordHash; // PasswordHash text; takes precedence

    QString dbDriver = QStringLiteral("QSQLITE"); // or QPSQL
    QString dbPath;                               // SQLite file
    QString dbHost;                               // PostgreSQL
    int dbPort = 5432;
    QString dbName;
    QString dbUser;
    QString dbPassword;

    qsizetype maxBodyBytes = 8192;

    // The usage dashboard's own read-only account; no user, no dashboard.
    QString dashboardUser;
    QString dashboardPassword;
    QString dashboardPasswordHash;
    QString dashboardTimeZone; // IANA name; the receiver's own zone when empty
    QString chartLibraryFile = QStringLiteral("/usr/share/javascript/chart.js/chart.min.js");
    bool dashboardEnabled() const { return !dashboardUser.isEmpty(); }

    // The network side: every wait is bounded and connections are capped.
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds headerTimeout{10000};
    std::chrono::milliseconds bodyTimeout{10000};
    std::chrono::milliseconds idleTimeout{30000};
    int maxConnections = 512;
    int maxConnectionsPerAddress = 32;
    int threads = 4;

    // Refused logins per address: a burst, then one more per refill period.
    int loginBurst = 10;
    std::chrono::milliseconds loginRefill{6000};
    // Refusals are logged as counts once per period.
    std::chrono::milliseconds logPeriod{60000};

    // The store: which sections a report may list, how many connections
    // write, and how long a PostgreSQL session may wait on a lock, run one
    // statement or sit idle in a transaction. Receivers sharing a database
    // need the same catalogue and dashboard zone.
    SectionCatalogue sections = SectionCatalogue::packaged();
    int dbWriters = 4; // PostgreSQL; SQLite has one
    std::chrono::milliseconds dbLockTimeout{5000};
    std::chrono::milliseconds dbStatementTimeout{30000};
    std::chrono::milliseconds dbIdleInTransactionTimeout{10000};
    // Behind a balancer, floods and memory. Balancers are addresses or
    // networks whose connections open with a PROXY header; refused logins are
    // limited per installation at an address (loginBurst) and per address
    // over all its installations (loginBurstPerAddress); everything buffered
    // for peers shares one budget.
    QStringList balancers;
    int loginBurstPerAddress = 100;
    qsizetype memoryBudgetBytes = qsizetype(32) << 20;

    // Things that work but should not be so, e.g. a key others can read.
    QStringList warnings;
};

// A file that holds a secret, as stat and the group database tell it.
struct SecretFile {
    unsigned mode = 0;
    uid_t owner = 0;
    std::vector<uid_t> groupMembers; // the accounts in the file's group
    uid_t reader = 0;                // who runs the receiver
};
// Whether someone besides the file's owner and the service can read it: any
// user, or a group with other accounts in it. The service is the reader, or,
// when root reads, the one account the group may hold.
bool readableByOthers(const SecretFile &file);

// Returns nothing and sets *error when the file is missing or incomplete.
std::optional<ReceiverConfig> loadReceiverConfig(const QString &path, QString *error);

} // namespace ardevo
