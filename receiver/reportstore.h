#pragma once
#include "receiverconfig.h"
#include "reportvalidator.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QIODevice;
class QSqlDatabase;
class QSqlQuery;

namespace ardevo {

// The accepted reports, in SQLite (WAL) by default or PostgreSQL when
// configured. One worker thread owns the database connection: no client
// waits on the disk or on a lock, reports that arrive together share one
// transaction, and each is answered only once its transaction is committed.
// A lost PostgreSQL connection is reopened with backoff; meanwhile reports
// are answered Unavailable at once. Every value reaches SQL as a bound
// parameter.
class ReportStore {
public:
    enum class Result {
        Stored,
        Repeat,      // the same report under the same reportId is already filed
        Conflict,    // another report is filed under that reportId
        Unavailable, // the database is out of reach for now; see retryAfterSecs()
        Failed,      // the database refused the write
    };
    using Done = std::function<void(Result)>;

    explicit ReportStore(const ReceiverConfig &config);
    ~ReportStore();
    ReportStore(const ReportStore &) = delete;
    ReportStore &operator=(const ReportStore &) = delete;

    // Opens the database, makes the table and proves that it can be written;
    // false with a message that says what to fix otherwise.
    bool open(QString *error);

    // From any thread; done is called once, on the worker or, when the store
    // is down or overloaded, at once on the calling thread.
    void submit(const UsageReport &report, const QDateTime &receivedUtc, Done done);

    // Seconds a sender should wait while the store is Unavailable.
    int retryAfterSecs() const;
    bool available() const { return !m_down.load(); }

    // The count columns of the reports table, in the order of the sections.
    static QStringList columns();
    // A connection (not yet open) to the configured database, by that name.
    static QSqlDatabase addConnection(const ReceiverConfig &config, const QString &name);

    qint64 count() const;
    bool exportCsv(QIODevice &out, QString *error) const;

private:
    struct Pending {
        UsageReport report;
        QDateTime received;
        Done done;
    };
    using Job = std::function<void(QSqlDatabase *)>; // nullptr while the database is down

    void run();
    bool connect(QString *error);
    void writeBatch(std::deque<Pending> &batch);
    Result writeOne(QSqlDatabase &db, const Pending &p);
    bool connectionLost(QSqlDatabase &db);
    void goDown(const QString &why);
    void runJob(Job job) const;

    ReceiverConfig m_config;
    QString m_connection;
    bool m_postgres = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    std::deque<Pending> m_queue;
    mutable std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;

    std::atomic<bool> m_down{false};
    std::atomic<qint64> m_nextAttemptMs{0}; // steady clock, while down
    std::chrono::milliseconds m_backoff{0};
    // Prepared once per connection, on the worker.
    std::unique_ptr<QSqlQuery> m_insert;
    std::unique_ptr<QSqlQuery> m_existing;
};

} // namespace ardevo
