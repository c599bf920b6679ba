#pragma once
#include "core/storefile.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace ardevo {

// The counter's local records and its outbox of reports not yet accepted, in
// one SQLite file made for the owner only. Every change is committed before
// the call that made it returns, so a process killed at any point loses at
// most the change in flight. Changes grouped with begin()/commit() land
// together or not at all. The file carries its schema version and heals as
// the report store's does (core/storefile.h): a damaged file is moved aside
// and replaced by one holding what could still be read; one that cannot be
// written leaves the counts in memory for the run.
class UsageStore {
public:
    struct QueuedReport {
        qint64 seq = 0;
        QString ucode;
        QString periodStart;
        QString scoreData;
        // Stable across retries, so the receiver can drop a report it already has.
        QString reportId() const;
    };

    explicit UsageStore(const QString &path);
    // The schema of usage.sqlite, and its version now.
    static const StoreSchema &schema();
    ~UsageStore();
    UsageStore(const UsageStore &) = delete;
    UsageStore &operator=(const UsageStore &) = delete;

    std::optional<QString> value(const QString &record, const QString &key) const;
    QStringList keys(const QString &record) const;
    bool put(const QString &record, const QString &key, const QString &value);
    bool clearRecord(const QString &record);

    // Returns the outbox sequence number, or 0 if the report could not be queued.
    qint64 enqueue(const QString &ucode, const QString &periodStart, const QString &scoreData);
    std::optional<QueuedReport> oldestQueued() const;
    QList<QueuedReport> queued() const;
    bool removeQueued(qint64 seq);
    // Puts another user code on every queued report that carries `from`.
    bool recodeQueued(const QString &from, const QString &to);
    // Moves a report the receiver will never accept out of the outbox.
    bool refuseQueued(qint64 seq, int status, const QString &refusedAt);
    QList<QueuedReport> refused() const;

    // Nestable: only the outermost commit() reaches the disk; any failed
    // statement inside rolls the whole group back.
    void begin();
    bool commit();

    Keeping keeping() const { return m_keeping; }

private:
    bool exec(const QString &sql, const QVariantList &binds);

    QString m_connection;
    Keeping m_keeping = Keeping::OnDisk;
    int m_depth = 0;
    bool m_failed = false;
};

} // namespace ardevo
