#include "core/storefile.h"

#include "core/log.h"
#include "core/privatefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <QtEndian>
#include <atomic>

namespace ardevo {

namespace {

const QString kMemory = QStringLiteral(":memory:");

enum class Try { Ok, Damaged, Refused };

bool isDamage(const QSqlError &error)
{
    // SQLITE_CORRUPT and SQLITE_NOTADB: the file is there but is not (all) a database.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("11") || code == QLatin1String("26") ||
           error.text().contains(QLatin1String("malformed")) ||
           error.text().contains(QLatin1String("not a database"));
}

Try failed(const QSqlError &error, QString *why)
{
    *why = error.text().trimmed();
    return isDamage(error) ? Try::Damaged : Try::Refused;
}

// Brings the file to the schema's version in one transaction: all the steps
// it lacks land together or none does.
Try migrate(QSqlDatabase &db, const StoreSchema &schema, QString *why)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return failed(q.lastError(), why);
    const int at = q.value(0).toInt();
    q.finish();
    if (at > schema.version()) {
        // Made by a newer guide: writing to it could break what that guide relies on.
        *why = QStringLiteral("its schema is version %1, newer than %2").arg(at).arg(schema.version());
        return Try::Refused;
    }
    if (at == schema.version())
        return Try::Ok;
    if (!db.transaction())
        return failed(db.lastError(), why);
    for (int v = at; v < schema.version(); ++v) {
        for (const QString &statement : schema.migrations[v]) {
            if (!q.exec(statement)) {
                const Try t = failed(q.lastError(), why);
                db.rollback();
                return t;
            }
        }
    }
    if (!q.exec(QStringLiteral("PRAGMA user_version = %1").arg(schema.version())) || !db.commit()) {
        const Try t = failed(q.lastError().isValid() ? q.lastError() : db.lastError(), why);
        db.rollback();
        return t;
    }
    return Try::Ok;
}

Try tryOpen(const QString &path, const QString &connection, const StoreSchema &schema, QString *why)
{
    const bool memory = path == kMemory;
    if (!memory && !preparePrivateFile(path)) {
        *why = QStringLiteral("the file or its folder cannot be made");
        return Try::Refused;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    if (!db.open())
        return failed(db.lastError(), why);
    QSqlQuery q(db);
    // WAL: a commit is a write to the log; with synchronous NORMAL it is
    // synced only at checkpoints, with FULL at every commit.
    if (!memory && (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()))
        return failed(q.lastError(), why);
    q.exec(QStringLiteral("PRAGMA synchronous=%1").arg(schema.synchronous));
    for (const QString &pragma : schema.pragmas)
        q.exec(pragma);
    if (!memory) {
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
            return failed(q.lastError(), why);
        QStringList problems;
        while (q.next())
            for (const QString &line : q.value(0).toString().split(QLatin1Char('\n')))
                if (!line.startsWith(QLatin1String("***")))
                    problems << line.trimmed();
        if (problems != QStringList{QStringLiteral("ok")}) {
            *why = problems.value(0);
            return Try::Damaged;
        }
    }
    q.finish();
    if (const Try t = migrate(db, schema, why); t != Try::Ok)
        return t;
    // A file that opens may still refuse every write (a read-only file): the
    // store would then lose each change without a word. Taking the write lock
    // tells, and writes nothing.
    if (!memory && (!q.exec(QStringLiteral("BEGIN IMMEDIATE")) || !q.exec(QStringLiteral("COMMIT"))))
        return failed(q.lastError(), why);
    return Try::Ok;
}

QString moveAside(const QString &path)
{
    QString aside = path + QStringLiteral(".damaged-") +
                    QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
    if (!QFile::rename(path, aside))
        return {};
    // The log holds commits the file may not have yet; it goes with it.
    QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return aside;
}

quint32 be(const QByteArray &b, int at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// A header overwritten (the first hundred bytes of the file are its header)
// leaves every table intact behind it, but SQLite reads none of it. A plain
// header written in its place, for the first page size that fits the file,
// lets it read them again.
void rebuildHeader(QFile &f, bool hasLog)
{
    const QByteArray head = f.read(101);
    if (head.size() < 101 || head.startsWith(QByteArrayLiteral("SQLite format 3")))
        return;
    // Page 1 holds the schema's b-tree: its page header follows the file header.
    const quint8 kind = quint8(head[100]);
    if (kind != 0x0d && kind != 0x05)
        return;
    for (const qint64 pageSize : {4096, 1024, 2048, 8192, 16384, 32768, 65536, 512}) {
        if (f.size() % pageSize != 0)
            continue;
        QByteArray h(100, 0);
        h.replace(0, 16, QByteArray("SQLite format 3\0", 16));
        qToBigEndian<quint16>(pageSize == 65536 ? 1 : quint16(pageSize), h.data() + 16);
        h[18] = h[19] = char(hasLog ? 2 : 1); // the log is read only by a WAL file
        h[21] = 64;
        h[22] = 32;
        h[23] = 32;
        qToBigEndian<quint32>(1, h.data() + 24);                            // change counter
        qToBigEndian<quint32>(quint32(f.size() / pageSize), h.data() + 28); // pages
        qToBigEndian<quint32>(1, h.data() + 40);                            // schema cookie
        qToBigEndian<quint32>(4, h.data() + 44);                            // schema format
        qToBigEndian<quint32>(1, h.data() + 56);                            // UTF-8
        qToBigEndian<quint32>(1, h.data() + 92);                            // the page count holds
        qToBigEndian<quint32>(3040001, h.data() + 96);
        f.seek(0);
        f.write(h);
        return;
    }
}

// A file cut short still lists, in its schema, tables on pages it no longer
// has, and SQLite then refuses all of it. Given those pages back, empty, it
// reads the tables that survived and reports the others as damaged.
void padToHeader(QFile &f)
{
    f.seek(0);
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith("SQLite format 3"))
        return;
    const qint64 pageSize = be(header, 16, 2) == 1 ? 65536 : be(header, 16, 2);
    const qint64 declared = qint64(be(header, 28, 4)) * pageSize;
    // Bounded: a header made of noise must not make a huge file.
    if (pageSize >= 512 && declared > f.size() && declared <= 64 * 1024 * 1024)
        f.resize(declared);
}

// What can be read of one table: front to back until the damage, then back
// to front until it again.
QList<QSqlRecord> salvageTable(const QSqlDatabase &db, const QString &table)
{
    QList<QSqlRecord> rows;
    QSet<qint64> seen;
    for (const char *order : {"ASC", "DESC"}) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid AS salvage_rowid, * FROM %1 ORDER BY rowid %2")
                        .arg(table, QLatin1String(order))))
            continue;
        while (q.next()) {
            const qint64 rowid = q.value(0).toLongLong();
            if (seen.contains(rowid))
                break;
            seen.insert(rowid);
            QSqlRecord row = q.record();
            row.remove(0);
            rows << row;
        }
    }
    return rows;
}

// Every row that can still be read from the file (and its log), read from a
// copy so that the file stays exactly as it was found.
QHash<QString, QList<QSqlRecord>> salvage(const QString &file, const QString &connection,
                                          const StoreSchema &schema)
{
    QHash<QString, QList<QSqlRecord>> kept;
    QTemporaryDir dir;
    if (!QFileInfo(file).isFile() || !dir.isValid())
        return kept;
    const QString copy = dir.filePath(QStringLiteral("salvage.sqlite"));
    if (!QFile::copy(file, copy))
        return kept;
    const bool hasLog = QFile::copy(file + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    {
        QFile f(copy);
        if (f.open(QIODevice::ReadWrite)) {
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            rebuildHeader(f, hasLog);
            padToHeader(f);
        }
    }
    const QString reader = connection + QStringLiteral("-salvage");
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reader);
        old.setDatabaseName(copy);
        if (old.open())
            for (const StoreSchema::Table &t : schema.tables)
                kept.insert(t.name, salvageTable(old, t.name));
        old.close();
    }
    QSqlDatabase::removeDatabase(reader);
    return kept;
}

// Puts the salvaged rows back, each under the columns the fresh table has;
// a row that breaks a constraint (a step of a job that was lost) is left out.
// Returns what the log says was kept.
QString putBack(const QString &connection, const StoreSchema &schema,
                const QHash<QString, QList<QSqlRecord>> &rows)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    db.transaction();
    QStringList said;
    for (const StoreSchema::Table &t : schema.tables) {
        const QSqlRecord columns = db.record(t.name);
        int put = 0;
        for (const QSqlRecord &row : rows.value(t.name)) {
            QStringList names, marks;
            QVariantList values;
            for (int i = 0; i < row.count(); ++i) {
                if (!columns.contains(row.fieldName(i)))
                    continue;
                names << row.fieldName(i);
                marks << QStringLiteral("?");
                values << row.value(i);
            }
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                          .arg(t.name, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            for (const QVariant &v : values)
                q.addBindValue(v);
            put += q.exec() ? 1 : 0;
        }
        said << QStringLiteral("%1 %2").arg(put).arg(t.rows);
    }
    if (!db.commit()) {
        db.rollback();
        return QStringLiteral("nothing (%1)").arg(db.lastError().text());
    }
    return said.join(QStringLiteral(", "));
}

} // namespace

void StoreFile::close(const QString &connection)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString StoreFile::connectionName(const QString &store)
{
    static std::atomic<int> serial{0};
    return QStringLiteral("ardevo-%1-%2").arg(store).arg(++serial);
}

StoreFile::Opened StoreFile::open(const QString &path, const QString &connection, const StoreSchema &schema)
{
    QString why;
    const Try first = tryOpen(path, connection, schema, &why);
    if (first == Try::Ok)
        return {path == kMemory ? Keeping::InMemory : Keeping::OnDisk, {}};
    StoreFile::close(connection);

    const QString file = QFileInfo(path).fileName();
    if (first == Try::Damaged) {
        const QString aside = moveAside(path);
        const auto rows = salvage(aside.isEmpty() ? path : aside, connection, schema);
        QString again;
        if (!aside.isEmpty() && tryOpen(path, connection, schema, &again) == Try::Ok) {
            qCWarning(diag).noquote()
                << QStringLiteral("%1: %2 was damaged (%3); moved aside as %4 and started afresh, keeping %5")
                       .arg(schema.name, file, why, QFileInfo(aside).fileName(),
                            putBack(connection, schema, rows));
            return {Keeping::OnDisk, aside};
        }
        StoreFile::close(connection);
        if (aside.isEmpty())
            why += QStringLiteral(", and it cannot be moved aside");
        else
            why = again;
        tryOpen(kMemory, connection, schema, &again);
        qCWarning(diag).noquote()
            << QStringLiteral("%1: %2 was damaged (%3); keeping this run's changes in memory, with %4")
                   .arg(schema.name, file, why, putBack(connection, schema, rows));
        return {Keeping::ThisRunOnly, aside};
    }
    // Nothing can be written there: what can be read goes along for the run.
    const auto rows = salvage(path, connection, schema);
    QString again;
    tryOpen(kMemory, connection, schema, &again);
    qCWarning(diag).noquote()
        << QStringLiteral("%1: %2 cannot be written (%3); keeping this run's changes in memory, with %4 read "
                          "from it")
               .arg(schema.name, path, why, putBack(connection, schema, rows));
    return {Keeping::ThisRunOnly, {}};
}

} // namespace ardevo
