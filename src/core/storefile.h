#pragma once
#include <QString>
#include <QStringList>

namespace ardevo {

// What one of the guide's SQLite files holds and how it came to be: the
// migrations that take a file from each schema version to the next, and the
// tables whose rows are worth keeping when a file has to be salvaged.
struct StoreSchema {
    QString name; // how the diagnostic log names the store ("usage store")
    // migrations[i] takes a file of schema version i (PRAGMA user_version) to
    // i + 1. A file made before the versions were counted is version 0 and
    // holds the tables the first migration makes, so it makes them only if
    // they are missing.
    QList<QStringList> migrations;
    struct Table {
        QString name;
        QString rows; // what the log calls its rows ("queued reports")
    };
    // Put back in this order after a salvage: a table that others refer to first.
    QList<Table> tables;
    QString synchronous = QStringLiteral("NORMAL"); // NORMAL or FULL
    // Run on every connection after it opens ("PRAGMA foreign_keys=ON").
    QStringList pragmas;

    int version() const { return int(migrations.size()); }
};

// Where a store keeps what it is given.
enum class Keeping {
    OnDisk,      // in its file
    InMemory,    // asked to keep nothing beyond its life (":memory:")
    ThisRunOnly, // its file cannot be written: kept in memory, lost when the guide closes
};

// The one way both of the guide's stores open their files. The file is made
// for its owner only, opened in WAL mode, checked, and migrated to the
// schema's version in one transaction. A file that is not (all) a database
// or fails its check is moved aside as NAME.damaged-YYYYMMDD-HHMMSS (UTC) and
// replaced by a fresh one holding every row that could still be read from
// it. When nothing can be written there (a read-only or missing folder, a
// file of a newer schema), the store runs in memory for this run, holding
// what could be read. The diagnostic log says what happened and what was
// kept.
class StoreFile {
public:
    struct Opened {
        Keeping keeping = Keeping::OnDisk;
        QString setAside; // the damaged file moved aside, if one was
    };

    // Opens `path` under the connection name, on the calling thread, which
    // then owns the connection until close().
    static Opened open(const QString &path, const QString &connection, const StoreSchema &schema);
    static void close(const QString &connection);
    // A connection name no other store of the process uses ("ardevo-usage-3").
    static QString connectionName(const QString &store);
};

} // namespace ardevo
