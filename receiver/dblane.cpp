/*
 * Runs database work on a thread that owns its connection. Callers queue jobs under a mutex, and
 * the loop takes them one at a time, along with the lane's own work, and hands each job the
 * connection or nullptr. A failed connection puts the lane in a down state with a time for the
 * next attempt; the loop retries then, and work on the lane can ask for an attempt sooner.
 * Stopping refuses new jobs but lets the queued ones finish before the connection is removed.
 */
#include "dblane.h"

#include "receiverlog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <future>

namespace ardevo {

namespace {

using Clock = std::chrono::steady_clock;

// While attempts keep failing, the ceiling of the wait goes 250, 500, 1000, 2000, 4000, 8000 and
// then stays at 10000 ms.
constexpr std::chrono::milliseconds kFirstBackoff{250};
constexpr std::chrono::milliseconds kMaxBackoff{10000};

// Read from the steady clock, so setting the system time neither hurries nor delays an attempt.
// The values only make sense when compared with one another.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

std::optional<QSqlQuery> runSql(QSqlDatabase &db, const QString &sql, const QVariantList &binds, QString *why,
                                QSqlError *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok;
    if (binds.isEmpty()) {
        ok = q.exec(sql);
    } else {
        // When preparing fails, exec is skipped, so lastError() below still holds the reason from
        // the prepare.
        ok = q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (ok)
        return q;
    if (why)
        *why = q.lastError().text();
    if (error)
        *error = q.lastError();
    return std::nullopt;
}

// Qt ties a connection to the thread that made it, so this has to be called on the thread that
// will use it, as start() does.
QSqlDatabase DbLane::addConnection(const ReceiverConfig &config, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(config.dbDriver, name);
    if (config.dbDriver == QLatin1String("QPSQL")) {
        db.setHostName(config.dbHost);
        db.setPort(config.dbPort);
        db.setDatabaseName(config.dbName);
        db.setUserName(config.dbUser);
        db.setPassword(config.dbPassword);
        // Keepalives find a database host that vanished without a word
        // (a cable, a failover) in seconds instead of the kernel's hours.
        db.setConnectOptions(QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=10;"
                                            "keepalives_interval=5;keepalives_count=3;tcp_user_timeout=20000"));
    } else {
        db.setDatabaseName(config.dbPath);
        // Another process holding the file waits this long on the thread
        // that owns the connection, never on a client's thread.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    return db;
}

bool DbLane::isRetryable(const QSqlError &e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("23505");
}

bool DbLane::isBusy(const QSqlError &e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

DbLane::DbLane(const ReceiverConfig &config, QString role, OnConnect onConnect, Work work)
    : m_config(config), m_role(std::move(role)), m_postgres(config.dbDriver == QLatin1String("QPSQL")),
      m_onConnect(std::move(onConnect)), m_work(std::move(work)), m_random(std::random_device()())
{
    // The counter is shared by all lanes, so two with the same role still get different connection
    // names; Qt would replace an existing connection of the same name.
    static std::atomic<int> serial{0};
    m_name = QStringLiteral("ardevo-%1-%2").arg(m_role).arg(++serial);
}

DbLane::~DbLane()
{
    stop();
}

// Waits until the first attempt has ended, so the caller learns its outcome. An empty reason means
// the lane is running, even if it is down because keepTrying was set. Calling it on a lane already
// started changes nothing.
bool DbLane::start(QString *why, bool keepTrying)
{
    if (m_thread.joinable())
        return true;
    std::promise<QString> opened;
    auto result = opened.get_future();
    m_stopping = false;
    m_thread = std::thread([this, &opened, keepTrying] {
        m_db = addConnection(m_config, m_name);
        QString reason;
        const bool ok = connect(&reason);
        if (!ok && keepTrying)
            goDown(reason);
        opened.set_value(ok || keepTrying ? QString() : reason);
        if (ok || keepTrying)
            loop();
        // The order matters: Qt wants no QSqlDatabase handle left on a connection when it is
        // removed, so the member is reset first. This runs on the lane's thread because the
        // connection belongs to it.
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    });
    const QString reason = result.get();
    if (reason.isEmpty())
        return true;
    m_thread.join();
    if (why)
        *why = reason;
    return false;
}

// Jobs already queued still run, and the join waits for them. It must not be called from a job,
// since the thread would then join itself.
void DbLane::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that the loop cannot test the flag, miss the change and then
        // sleep through the notification.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DbLane::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable() && !m_stopping) {
            m_jobs.push_back(std::move(job));
            // A moved-from std::function is in an unspecified state, so it is cleared explicitly;
            // the test below relies on it to tell a queued job from a refused one.
            job = nullptr;
        }
    }
    // A refused job is called with nullptr on the caller's thread, after the mutex is released, so
    // it may itself call post().
    if (job)
        job(nullptr);
    else
        m_wake.notify_one();
}

void DbLane::run(const Job &job)
{
    // A job that called run() on its own lane would wait for itself for ever, so it runs directly.
    if (std::this_thread::get_id() == m_thread.get_id())
        return job(database());
    std::promise<void> done;
    auto future = done.get_future();
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable() && !m_stopping) {
            // The job is borrowed by reference, which is enough because the caller waits below
            // until it has run.
            m_jobs.push_back([&job, &done](QSqlDatabase *db) {
                job(db);
                done.set_value();
            });
            queued = true;
        }
    }
    if (!queued)
        return job(nullptr);
    m_wake.notify_one();
    future.wait();
}

void DbLane::wake()
{
    {
        // Nothing is changed under the lock. Taking it makes sure the loop is either still before
        // its check or already asleep, so work made ready before this call is not missed.
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_one();
}

QSqlDatabase *DbLane::database()
{
    return m_down.load() ? nullptr : &m_db;
}

int DbLane::retryAfterSecs() const
{
    const qint64 wait = m_nextAttemptMs.load() - nowMs();
    // Rounded up to whole seconds and kept within 1 to 60: 1500 ms gives 2, and an attempt already
    // due gives 1.
    return int(std::clamp<qint64>((wait + 999) / 1000, 1, 60));
}

bool DbLane::connectionLost()
{
    if (!m_postgres)
        return !m_db.isOpen();
    // An open PostgreSQL handle does not prove that the server is still there, so it is asked.
    QSqlQuery ping(m_db);
    return !ping.exec(QStringLiteral("SELECT 1"));
}

// Opens a new session, so a transaction or prepared statement of the old one is gone when this
// returns. On failure, the reason given by the caller is logged in preference to that of the new
// attempt.
bool DbLane::reconnect(const QString &why)
{
    QString again;
    if (connect(&again)) {
        if (m_down.exchange(false))
            qCInfo(receiverLog).noquote() << "report database reachable again (" + m_role + ")";
        m_backoff = std::chrono::milliseconds(0);
        return true;
    }
    goDown(why.isEmpty() ? again : why);
    return false;
}

bool DbLane::retryNow()
{
    if (!m_down.load())
        return true;
    // Any attempt counts here, including the loop's own, so a run of callers on a down lane does
    // not open connections back to back.
    if (nowMs() - m_lastAttemptMs < 100)
        return false;
    return reconnect(QString());
}

bool DbLane::connect(QString *why)
{
    m_lastAttemptMs = nowMs();
    QSqlDatabase &db = m_db;
    if (db.isOpen())
        db.close();
    if (!db.open()) {
        *why = QStringLiteral("cannot open the report database: %1").arg(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    auto exec = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        *why = QStringLiteral("cannot set up the report database session: %1").arg(q.lastError().text());
        return false;
    };
    if (m_postgres) {
        // No session may hold a lock, run a statement or sit in a
        // transaction for ever: a stopped receiver must not stop the fleet.
        // "Already there, skipping" is no news.
        const bool ok =
            exec(QStringLiteral("SET client_min_messages = warning")) &&
            exec(QStringLiteral("SET lock_timeout = %1").arg(m_config.dbLockTimeout.count())) &&
            exec(QStringLiteral("SET statement_timeout = %1").arg(m_config.dbStatementTimeout.count())) &&
            exec(QStringLiteral("SET idle_in_transaction_session_timeout = %1")
                     .arg(m_config.dbIdleInTransactionTimeout.count()));
        if (!ok) {
            db.close();
            return false;
        }
    } else {
        // One process holds the file and keeps the WAL index in its own
        // memory: no -shm file is mapped, so one that cannot be written costs
        // an error, never a SIGBUS. The receiver's lanes share this one
        // connection. FULL makes an answered report survive a power cut.
        if (!exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")))
            return false;
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next() ||
            q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            const QString error = q.lastError().text();
            *why = isBusy(q.lastError())
                       ? QStringLiteral("the report database %1 is held by another process (a running "
                                        "receiver?): %2")
                             .arg(m_config.dbPath, error)
                       : QStringLiteral("cannot switch the report database %1 to WAL: it cannot be written%2")
                             .arg(m_config.dbPath, error.trimmed().isEmpty() ? QString() : ": " + error);
            db.close();
            return false;
        }
        q.finish();
        if (!exec(QStringLiteral("PRAGMA synchronous=FULL")))
            return false;
    }
    // Runs last, so its statements are already under the session settings above. A refusal counts
    // as a failed connection and is retried on the same backoff.
    if (m_onConnect && !m_onConnect(db, why)) {
        db.close();
        return false;
    }
    return true;
}

void DbLane::goDown(const QString &why)
{
    m_db.close();
    // Exponential with full jitter: a fleet that lost its database at once
    // comes back spread out, not in lockstep.
    m_backoff = m_backoff.count() == 0 ? kFirstBackoff : std::min(m_backoff * 2, kMaxBackoff);
    // The wait is drawn from between half the backoff and all of it: a backoff of 250 ms gives 125
    // to 250 ms.
    std::uniform_int_distribution<qint64> spread(m_backoff.count() / 2, m_backoff.count());
    m_nextAttemptMs = nowMs() + spread(m_random);
    // Logged when the lane goes down and again for failures at the longest backoff; the quick
    // attempts in between stay silent.
    if (!m_down.exchange(true) || m_backoff >= kMaxBackoff)
        qCWarning(receiverLog).noquote() << "report database out of reach (" + m_role + "):" << why;
}

void DbLane::loop()
{
    for (;;) {
        Job job;
        bool work = false;
        {
            std::unique_lock lock(m_mutex);
            const auto due = [this] { return m_down.load() && nowMs() >= m_nextAttemptMs.load(); };
            // ready() is called with m_mutex held, so it must not post to this lane or wake it:
            // that would lock the mutex twice.
            const auto hasWork = [this] { return m_work.ready && m_work.ready(); };
            const auto ready = [&] { return m_stopping || !m_jobs.empty() || hasWork() || due(); };
            // While down, the sleep ends at the next attempt even if nobody notifies. The minimum
            // of 1 ms covers a time that has just passed.
            if (m_down.load())
                m_wake.wait_for(
                    lock, std::chrono::milliseconds(std::max<qint64>(1, m_nextAttemptMs.load() - nowMs())),
                    ready);
            else
                m_wake.wait(lock, ready);
            // Stopping alone does not end the loop: it goes round until the queue is empty and
            // ready() finds nothing more.
            if (m_stopping && m_jobs.empty() && !hasWork())
                return;
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            work = hasWork();
        }
        // Done before the work and the job, so both can use a connection that has just come back.
        // The mutex is free from here on, so callers can queue more meanwhile.
        if (m_down.load() && nowMs() >= m_nextAttemptMs.load())
            reconnect(QString());
        // The lane's own work first (reports waiting for their commit),
        // then one job.
        if (work)
            m_work.work(*this);
        if (job)
            job(database());
    }
}

} // namespace ardevo
