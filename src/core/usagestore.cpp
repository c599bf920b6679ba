/*
 * Keeps key/value records, an outbox of reports and the refused ones in SQLite, over a connection
 * looked up by name. Writes run between begin() and commit(), which count nesting in m_depth and
 * share m_failed, so one failed statement fails the outermost group. A report enters by enqueue(),
 * is read by oldestQueued() and leaves by removeQueued() or refuseQueued(). Reads use the same
 * connection and so see changes not yet committed.
 */
#include "core/usagestore.h"

#include "core/log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ardevo {

QString UsageStore::QueuedReport::reportId() const
{
    // User code abcdeAA, period start 20250910T080000 and seq 7 give abcdeAA-20250910T080000-7.
    // The user code is part of the id, so recodeQueued() changes it; flushOutbox() takes the id
    // only after recoding.
    return QStringLiteral("%1-%2-%3").arg(ucode, periodStart).arg(seq);
}

const StoreSchema &UsageStore::schema()
{
    // AUTOINCREMENT does not hand out a seq again, even after its row is deleted, so a refused
    // report, which keeps its outbox seq as key, is not replaced by a later one.
    static const StoreSchema schema{
        QStringLiteral("usage store"),
        {
            // 1: the records, the outbox and the reports the receiver refused,
            // as the store made them before its schema had a version.
            {QStringLiteral("CREATE TABLE IF NOT EXISTS records ("
                            " record TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
                            " PRIMARY KEY (record, key))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS outbox ("
                            " seq INTEGER PRIMARY KEY AUTOINCREMENT, ucode TEXT NOT NULL,"
                            " periodStart TEXT NOT NULL, scoreData TEXT NOT NULL)"),
             // Kept for a person to look at, never sent again.
             QStringLiteral("CREATE TABLE IF NOT EXISTS refused ("
                            " seq INTEGER PRIMARY KEY, ucode TEXT NOT NULL, periodStart TEXT NOT NULL,"
                            " scoreData TEXT NOT NULL, status INTEGER NOT NULL, refusedAt TEXT NOT NULL)")},
        },
        {{QStringLiteral("records"), QStringLiteral("record values")},
         {QStringLiteral("outbox"), QStringLiteral("queued reports")},
         {QStringLiteral("refused"), QStringLiteral("refused reports")}},
        // A commit is a write to the log, synced only at checkpoints: counting a
        // page costs no sync on the interface thread, and a commit that returned
        // survives the process being killed at any moment.
        QStringLiteral("NORMAL"),
        {},
    };
    return schema;
}

UsageStore::UsageStore(const QString &path) : m_connection(StoreFile::connectionName(QStringLiteral("usage")))
{
    m_keeping = StoreFile::open(path, m_connection, schema()).keeping;
}

UsageStore::~UsageStore()
{
    StoreFile::close(m_connection);
}

void UsageStore::begin()
{
    if (m_depth++ == 0) {
        // Reset only by the outermost begin(): a nested one must not wipe out a failure that an
        // earlier statement of the group recorded.
        m_failed = false;
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!db.transaction()) {
            qCWarning(diag) << "usage store: cannot start a transaction:" << db.lastError().text();
            m_failed = true;
        }
    }
}

// The depth goes down on every path, so each begin() needs exactly one commit(), also after a
// failure. An inner commit() only tells whether the group has held so far; the outermost one can
// still fail.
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
        // A failed commit can leave SQLite's transaction open, for instance when the file is busy;
        // ending it lets the next begin() start a new one.
        db.rollback();
        return false;
    }
    return true;
}

// Called alone, the statement is a transaction of its own; inside a group it nests, and its
// failure marks the whole group. Values bind to the question marks in list order.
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
    // commit() has to stand first: with ok in front, a failed statement would skip it and leave
    // m_depth raised, and no later commit() would reach the disk.
    return commit() && ok;
}

// A missing row and a failed query both give nullopt.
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
    // Not done through exec(), because lastInsertId() must be asked of the query that inserted.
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
    // The numbers start at 1, so 0 is free to mean failure. Inside an outer group the number is
    // provisional until that group commits; sendData() uses it only after its own commit()
    // succeeded.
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

// True means the statement ran, not that a row was there: an unknown seq deletes nothing and still
// succeeds.
bool UsageStore::removeQueued(qint64 seq)
{
    return exec(QStringLiteral("DELETE FROM outbox WHERE seq = ?"), {seq});
}

bool UsageStore::recodeQueued(const QString &from, const QString &to)
{
    return exec(QStringLiteral("UPDATE outbox SET ucode = ? WHERE ucode = ?"), {to, from});
}

} // namespace ardevo

namespace ardevo {

bool UsageStore::refuseQueued(qint64 seq, int status, const QString &refusedAt)
{
    begin();
    // The result is not looked at here: exec() records a failure in m_failed, on which the
    // commit() below rolls back and returns false.
    exec(QStringLiteral(
             "INSERT OR REPLACE INTO refused (seq, ucode, periodStart, scoreData, status, refusedAt)"
             " SELECT seq, ucode, periodStart, scoreData, ?, ? FROM outbox WHERE seq = ?"),
         {status, refusedAt, seq});
    // Has to follow the copy, which reads the row from the outbox.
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
