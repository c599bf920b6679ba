#pragma once
#include "receiverconfig.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

class QSqlError;

namespace ardevo {

// Runs one statement, forward only; binds make it a prepared one (which
// PostgreSQL allows for queries and changes only). Nothing, with the
// error, when it fails.
std::optional<QSqlQuery> runSql(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {},
                                QString *why = nullptr, QSqlError *error = nullptr);

// A thread with a database connection of its own and a queue of jobs. Jobs
// run one at a time and are kept short (a chunk, not a whole export), so
// whatever else the lane does never waits long behind one. A lost
// connection is opened again on a backoff with jitter, so receivers that
// lost their database together do not all knock at the same moment; a job
// that finds the connection broken gets one fresh connection at once before
// it gives up.
class DbLane {
public:
    // nullptr while the database is out of reach.
    using Job = std::function<void(QSqlDatabase *db)>;
    // Runs on the lane after each (re)connection: statements to prepare, a
    // schema to migrate. False with a reason refuses the connection.
    using OnConnect = std::function<bool(QSqlDatabase &db, QString *why)>;
    // Work the lane looks for by itself between jobs (the reports to
    // write): ready() says there is some, work() does one bounded piece.
    struct Work {
        std::function<bool()> ready;
        std::function<void(DbLane &lane)> work;
    };

    DbLane(const ReceiverConfig &config, QString role, OnConnect onConnect = {}, Work work = {});
    ~DbLane();
    DbLane(const DbLane &) = delete;
    DbLane &operator=(const DbLane &) = delete;

    // Starts the thread and connects; false with a reason when the first
    // connection fails. Then the thread is stopped, unless keepTrying: then
    // the lane goes on as if the connection had been lost.
    bool start(QString *why, bool keepTrying = false);
    void stop();

    void post(Job job);
    // Runs job on the lane and waits for it; on the calling thread with
    // nullptr when the lane is not running.
    void run(const Job &job);
    // Wakes the lane to look at its work.
    void wake();

    // For work and jobs, on the lane: the connection when it is usable;
    // after a failed statement, reconnect() tries one fresh connection at
    // once and says whether the statement may be tried again.
    QSqlDatabase *database();
    bool reconnect(const QString &why);
    // While down: one attempt now, unless one was made in the last moment.
    bool retryNow();
    bool connectionLost();
    bool down() const { return m_down.load(); }
    // Seconds until the next attempt while down (at least 1).
    int retryAfterSecs() const;
    bool postgres() const { return m_postgres; }
    const ReceiverConfig &config() const { return m_config; }

    // A connection (not yet open) to the configured database, by that name.
    static QSqlDatabase addConnection(const ReceiverConfig &config, const QString &name);
    // SQLSTATEs where a transaction lost a benign race and may run again:
    // serialisation failure, deadlock, unique violation.
    static bool isRetryable(const QSqlError &e);
    // SQLite's busy or locked.
    static bool isBusy(const QSqlError &e);

private:
    void loop();
    bool connect(QString *why);
    void goDown(const QString &why);

    ReceiverConfig m_config;
    QString m_role;
    QString m_name;
    QSqlDatabase m_db; // used on the lane's thread only
    bool m_postgres;
    OnConnect m_onConnect;
    Work m_work;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;

    std::atomic<bool> m_down{false};
    std::atomic<qint64> m_nextAttemptMs{0};
    qint64 m_lastAttemptMs = 0;
    std::chrono::milliseconds m_backoff{0};
    std::minstd_rand m_random;
};

} // namespace ardevo
