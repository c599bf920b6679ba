#pragma once
#include "core/sectioncatalogue.h"

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace ardevo {

// The one owner of the receiver's tables. The database carries its schema
// version; start-up runs the forward steps from the version it finds, and
// gives the reports and the kept counts a column for every section of the
// catalogue that has none yet, all in one transaction. On PostgreSQL that
// transaction first takes an advisory lock, so receivers started together
// migrate one at a time and the later ones find the work done.
class ReceiverSchema {
public:
    // 1 is the layout of the receivers before the schema had a version.
    static constexpr int kVersion = 2;
    // Advisory lock keys ("ARDV" and a number): one migrator, one folder.
    static constexpr qint64 kMigrateLock = 0x4152445601;
    static constexpr qint64 kFoldLock = 0x4152445602;

    // Migrates, then proves with a real write that the database takes
    // writes; false with what to fix otherwise.
    static bool migrate(QSqlDatabase &db, bool postgres, const SectionCatalogue &sections, QString *why);

    // The column of a section: its code in lower case, so PostgreSQL needs
    // no quoting (the catalogue allows letters and digits only).
    static QString column(const Section &s) { return s.code.toLower(); }
    static QStringList columns(const SectionCatalogue &sections);

    // The version the database carries: 0 for none, 1 for the unversioned layout.
    static int version(QSqlDatabase &db, bool postgres, QString *why);
};

} // namespace ardevo
