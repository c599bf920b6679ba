#include "core/usagestore.h"

#include "core/privatefile.h"

#include "core/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace ardevo {

namespace {
QString nextConnectionName()
{
    static std::atomic<int> serial{0};
    return QStringLiteral("ardevo-usage-%1").arg(++serial);
}
} // namespace

QString UsageStore::QueuedReport::reportId() const
{
    return QStringLiteral("%1-%2-%3").arg(ucode, periodStart).arg(seq);
}

UsageStore::UsageStore(const QString &path) : m_connection(nextConnectionName())
{
    const Opened opened = openAt(path);
    if (opened == Opened::Ok)
        return;
    if (opened == Opened::Damaged && heal(path))
        return;
    // Counting goes on for this run even when the device refuses the file;
    // the counts of this run are then lost at exit, which beats crashing.
    qCWarning(diag) << "usage store: cannot open" << path << "- counting in memory for this run";
    drop();
    openAt(QStringLiteral(":memory:"));
}

UsageStore::~UsageStore()
{
    drop();
}

void UsageStore::drop()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection = nextConnectionName();
}

namespace {

bool isDamage(const QSqlError &error)
{
    // SQLITE_CORRUPT and SQLITE_NOTADB: the file is there but is not (all) a database.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("11") || code == QLatin1String("26") ||
           error.text().contains(QLatin1String("malformed")) ||
           error.text().contains(QLatin1String("not a database"));
}

const char *const kTables[] = {"records", "outbox", "refused"};

QString createStatement(const QString &table)
{
    if (table == QLatin1String("records"))
        return QStringLiteral("CREATE TABLE IF NOT EXISTS records ("
                              " record TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
                              " PRIMARY KEY (record, key))");
    if (table == QLatin1String("outbox"))
        return QStringLiteral("CREATE TABLE IF NOT EXISTS outbox ("
                              " seq INTEGER PRIMARY KEY AUTOINCREMENT, ucode TEXT NOT NULL,"
                              " periodStart TEXT NOT NULL, scoreData TEXT NOT NULL)");
    // Reports the receiver will never take: kept for a person to look at, never sent again.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS refused ("
                          " seq INTEGER PRIMARY KEY, ucode TEXT NOT NULL, periodStart TEXT NOT NULL,"
                          " scoreData TEXT NOT NULL, status INTEGER NOT NULL, refusedAt TEXT NOT NULL)");
}

int columnCount(const QString &table)
{
    return table == QLatin1String("records") ? 3 : table == QLatin1String("outbox") ? 4 : 6;
}

// Reads what can be read of one table of a damaged file: front to back until
// the damage, then back to front until it again.
QList<QVariantList> salvage(const QSqlDatabase &db, const QString &table)
{
    QList<QVariantList> rows;
    QSet<qint64> seen;
    const int n = columnCount(table);
    for (const char *order : {"ASC", "DESC"}) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(
                QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid %2").arg(table, QLatin1String(order))))
            continue;
        while (q.next()) {
            const qint64 rowid = q.value(0).toLongLong();
            if (seen.contains(rowid))
                break;
            seen.insert(rowid);
            QVariantList row;
            for (int i = 1; i <= n; ++i)
                row << q.value(i);
            rows << row;
        }
    }
    return rows;
}

// A file cut short still lists, in its schema, tables on pages it no longer
// has, and SQLite then refuses all of it. Given those pages back, empty, it
// reads the tables that survived and reports the others as damaged.
void padToHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() < 100)
        return;
    const QByteArray header = f.read(100);
    if (!header.startsWith("SQLite format 3"))
        return;
    auto be = [&](int at, int bytes) {
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(header[at + i]);
        return v;
    };
    const qint64 pageSize = be(16, 2) == 1 ? 65536 : be(16, 2);
    const qint64 declared = qint64(be(28, 4)) * pageSize;
    // Bounded: a header made of noise must not make a huge file.
    if (pageSize >= 512 && declared > f.size() && declared <= 64 * 1024 * 1024)
        f.resize(declared);
}

} // namespace

UsageStore::Opened UsageStore::openAt(const QString &path)
{
    const bool memory = path == QLatin1String(":memory:");
    if (!memory && !preparePrivateFile(path))
        return Opened::Refused;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open())
        return isDamage(db.lastError()) ? Opened::Damaged : Opened::Refused;
    QSqlQuery q(db);
    // WAL with NORMAL: a commit is a write to the log, synced only at
    // checkpoints, so counting a page costs no sync on the interface thread;
    // a commit that returned survives the process being killed at any moment.
    if (!memory && (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()))
        return isDamage(q.lastError()) ? Opened::Damaged : Opened::Refused;
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (!memory) {
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
            return isDamage(q.lastError()) ? Opened::Damaged : Opened::Refused;
        QStringList problems;
        while (q.next())
            for (const QString &line : q.value(0).toString().split(QLatin1Char('\n')))
                if (!line.startsWith(QLatin1String("***")))
                    problems << line.trimmed();
        if (problems != QStringList{QStringLiteral("ok")}) {
            m_damage = problems.value(0);
            return Opened::Damaged;
        }
    }
    for (const char *table : kTables) {
        if (!q.exec(createStatement(QLatin1String(table)))) {
            qCWarning(diag) << "usage store: cannot create tables:" << q.lastError().text();
            return isDamage(q.lastError()) ? Opened::Damaged : Opened::Refused;
        }
    }
    return Opened::Ok;
}

bool UsageStore::heal(const QString &path)
{
    drop();
    QString aside = path + QStringLiteral(".damaged-") +
                    QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
    if (!QFile::rename(path, aside)) {
        qCWarning(diag) << "usage store:" << path << "is damaged and cannot be moved aside";
        return false;
    }
    // The log holds commits the file may not have yet; it goes with it.
    QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));

    // Read from a copy, so what was moved aside stays exactly as it was found.
    const QString reading = aside + QStringLiteral("-reading");
    QFile::copy(aside, reading);
    QFile::copy(aside + QStringLiteral("-wal"), reading + QStringLiteral("-wal"));
    padToHeader(reading);
    QHash<QString, QList<QVariantList>> kept;
    {
        const QString reader = nextConnectionName();
        {
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reader);
            old.setDatabaseName(reading);
            if (old.open())
                for (const char *table : kTables)
                    kept.insert(QLatin1String(table), salvage(old, QLatin1String(table)));
            old.close();
        }
        QSqlDatabase::removeDatabase(reader);
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(reading + suffix);

    const QString why = m_damage;
    if (openAt(path) != Opened::Ok)
        return false;
    begin();
    for (const QVariantList &row : kept.value(QStringLiteral("records")))
        exec(QStringLiteral("INSERT OR REPLACE INTO records (record, key, value) VALUES (?, ?, ?)"), row);
    for (const QVariantList &row : kept.value(QStringLiteral("outbox")))
        exec(QStringLiteral(
                 "INSERT OR REPLACE INTO outbox (seq, ucode, periodStart, scoreData) VALUES (?, ?, ?, ?)"),
             row);
    for (const QVariantList &row : kept.value(QStringLiteral("refused")))
        exec(QStringLiteral(
                 "INSERT OR REPLACE INTO refused (seq, ucode, periodStart, scoreData, status, refusedAt)"
                 " VALUES (?, ?, ?, ?, ?, ?)"),
             row);
    // A row that broke a constraint is dropped; the rest stays.
    m_failed = false;
    const bool saved = commit();

    QStringList records;
    for (const QVariantList &row : kept.value(QStringLiteral("records")))
        records << row.value(0).toString() + QLatin1Char('.') + row.value(1).toString();
    records.removeDuplicates();
    qCWarning(diag).noquote()
        << QStringLiteral("usage store: %1 was damaged%2; moved aside as %3 and started afresh, keeping %4 "
                          "(%5), %6 queued and %7 refused reports")
               .arg(QFileInfo(path).fileName(), why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why),
                    QFileInfo(aside).fileName(),
                    records.isEmpty() ? QStringLiteral("no records")
                                      : QStringLiteral("%1 record values").arg(records.size()),
                    records.isEmpty() ? QStringLiteral("nothing readable")
                                      : records.join(QStringLiteral(", ")))
               .arg(kept.value(QStringLiteral("outbox")).size())
               .arg(kept.value(QStringLiteral("refused")).size());
    return saved;
}

void UsageStore::begin()
{
    if (m_depth++ == 0) {
        m_failed = false;
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!db.transaction()) {
            qCWarning(diag) << "usage store: cannot start a transaction:" << db.lastError().text();
            m_failed = true;
        }
    }
}

bool UsageStore::commit()
{
    Q_ASSERT(m_depth > 0);
    if (--m_depth > 0)
        return !m_failed;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (m_failed) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCWarning(diag) << "usage store: commit failed:" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool UsageStore::exec(const QString &sql, const QVariantList &binds)
{
    begin();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    bool ok = q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    ok = ok && q.exec();
    if (!ok) {
        qCWarning(diag) << "usage store: statement failed:" << q.lastError().text();
        m_failed = true;
    }
    return commit() && ok;
}

std::optional<QString> UsageStore::value(const QString &record, const QString &key) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT value FROM records WHERE record = ? AND key = ?"));
    q.addBindValue(record);
    q.addBindValue(key);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return std::nullopt;
}

QStringList UsageStore::keys(const QString &record) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT key FROM records WHERE record = ? ORDER BY key"));
    q.addBindValue(record);
    QStringList out;
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

bool UsageStore::put(const QString &record, const QString &key, const QString &value)
{
    // An empty value is a value (an empty next-send time); a null one would
    // bind as SQL NULL, fail, and roll back every change grouped with it.
    return exec(QStringLiteral("INSERT OR REPLACE INTO records (record, key, value) VALUES (?, ?, ?)"),
                {record, key, value.isNull() ? QStringLiteral("") : value});
}

bool UsageStore::clearRecord(const QString &record)
{
    return exec(QStringLiteral("DELETE FROM records WHERE record = ?"), {record});
}

qint64 UsageStore::enqueue(const QString &ucode, const QString &periodStart, const QString &scoreData)
{
    begin();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT INTO outbox (ucode, periodStart, scoreData) VALUES (?, ?, ?)"));
    q.addBindValue(ucode);
    q.addBindValue(periodStart);
    q.addBindValue(scoreData);
    qint64 seq = 0;
    if (q.exec()) {
        seq = q.lastInsertId().toLongLong();
    } else {
        qCWarning(diag) << "usage store: cannot queue a report:" << q.lastError().text();
        m_failed = true;
    }
    return commit() ? seq : 0;
}

QList<UsageStore::QueuedReport> UsageStore::queued() const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    QList<QueuedReport> out;
    if (q.exec(QStringLiteral("SELECT seq, ucode, periodStart, scoreData FROM outbox ORDER BY seq")))
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString()});
    return out;
}

std::optional<UsageStore::QueuedReport> UsageStore::oldestQueued() const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(
            QStringLiteral("SELECT seq, ucode, periodStart, scoreData FROM outbox ORDER BY seq LIMIT 1")) &&
        q.next())
        return QueuedReport{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString()};
    return std::nullopt;
}

bool UsageStore::removeQueued(qint64 seq)
{
    return exec(QStringLiteral("DELETE FROM outbox WHERE seq = ?"), {seq});
}

} // namespace ardevo

namespace ardevo {

bool UsageStore::refuseQueued(qint64 seq, int status, const QString &refusedAt)
{
    begin();
    exec(QStringLiteral(
             "INSERT OR REPLACE INTO refused (seq, ucode, periodStart, scoreData, status, refusedAt)"
             " SELECT seq, ucode, periodStart, scoreData, ?, ? FROM outbox WHERE seq = ?"),
         {status, refusedAt, seq});
    exec(QStringLiteral("DELETE FROM outbox WHERE seq = ?"), {seq});
    return commit();
}

QList<UsageStore::QueuedReport> UsageStore::refused() const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    QList<QueuedReport> out;
    if (q.exec(QStringLiteral("SELECT seq, ucode, periodStart, scoreData FROM refused ORDER BY seq")))
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString()});
    return out;
}

} // namespace ardevo
