/*
 * Files reports in SQLite or PostgreSQL through a single worker thread that owns the connection.
 * open() starts the worker and has to succeed before submit() accepts anything; submit() queues a
 * report, and run() writes the queue in batches and answers through the callbacks. count() and
 * exportCsv() send their queries to the same worker as jobs and wait for them. When the connection
 * is lost, goDown() makes reports bounce as Unavailable while run() tries to reconnect at growing
 * intervals. m_mutex guards the two queues and the stop flag.
 */
#include "reportstore.h"

#include "receiverlog.h"
#include "usage/sections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace ardevo {

namespace {

using Clock = std::chrono::steady_clock;

// Reports waiting for the worker beyond this are answered Unavailable: a
// flood costs the senders a retry, not the receiver its memory.
constexpr std::size_t kMaxQueued = 20000;
// Limits how many reports share one transaction, and so how long the first of them waits for its
// answer.
constexpr std::size_t kMaxBatch = 512;
// The pause doubles from the first value up to the second: 250, 500, 1000, 2000, 4000, 8000, then
// 10000 ms for as long as the outage lasts.
constexpr std::chrono::milliseconds kFirstBackoff{250};
constexpr std::chrono::milliseconds kMaxBackoff{10000};

qint64 nowMs()
{
    // Taken from the steady clock, so setting the system time neither delays a reconnect nor
    // brings it forward.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Column per section; lower case so PostgreSQL needs no quoting.
QStringList countColumns()
{
    // The order of kSections is the order of the columns in the table, the insert and the selects.
    // writeOne() binds and compares the scores by position, so they have to follow the same order.
    QStringList cols;
    for (const SectionInfo &s : kSections)
        cols << QString::fromLatin1(s.name.data(), qsizetype(s.name.size())).toLower();
    return cols;
}

// Quotes a value only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b", while plain text passes unchanged.
QString csvField(const QString &v)
{
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n')) &&
        !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// SQLite's "busy" and "locked": another process holds the file for now.
bool isBusy(const QSqlError &e)
{
    // PostgreSQL reports five-character codes, so neither comparison can hold there.
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

// The file only the service may read, in a folder only it may enter when
// the receiver makes the folder itself.
bool prepareSqliteFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // An existing file keeps the permissions it has.
    if (info.exists())
        return true;
    // Creating the file here, before SQLite does, sets its mode to 0600 from the start. O_EXCL
    // fails if another process was faster; EEXIST is then as good as success, because the file is
    // there. SQLite takes the empty file as a new database.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create the report database %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    return true;
}

} // namespace

QStringList ReportStore::columns()
{
    return countColumns();
}

// Qt ties a connection to the thread that creates it, so this has to be called on the thread that
// will run the queries. The name must not be in use, since adding a second connection under it
// would replace the first.
QSqlDatabase ReportStore::addConnection(const ReceiverConfig &config, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(config.dbDriver, name);
    if (config.dbDriver == QLatin1String("QPSQL")) {
        db.setHostName(config.dbHost);
        db.setPort(config.dbPort);
        db.setDatabaseName(config.dbName);
        db.setUserName(config.dbUser);
        db.setPassword(config.dbPassword);
        // In seconds. A reconnect runs on the worker, so an endless attempt would hold up the
        // answers to everything queued.
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    } else {
        db.setDatabaseName(config.dbPath);
        // Another process holding the file waits this long on the thread
        // that owns the connection, never on a client's thread.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    return db;
}

ReportStore::ReportStore(const ReceiverConfig &config)
    : m_config(config), m_postgres(config.dbDriver == QLatin1String("QPSQL"))
{
    // Connection names are shared by the whole process; the counter keeps two stores from taking
    // over each other's connection.
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("ardevo-receiver-%1").arg(++serial);
}

ReportStore::~ReportStore()
{
    if (m_worker.joinable()) {
        {
            // The flag is set under the lock so that the worker cannot test it, find it false and
            // fall asleep just after the notification.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        // run() returns only when the queue is empty, so reports accepted earlier still get their
        // answer.
        m_worker.join();
    }
}

bool ReportStore::open(QString *error)
{
    if (m_worker.joinable())
        return true;
    // The worker itself opens the connection, as it is the thread that will use it. The promise
    // brings the outcome back: an empty text means success, anything else is the error.
    std::promise<QString> opened;
    auto result = opened.get_future();
    m_worker = std::thread([this, &opened] {
        QString why;
        const bool ok = connect(&why);
        opened.set_value(ok ? QString() : why);
        if (ok)
            run();
        // Qt wants the queries and the local QSqlDatabase gone before removeDatabase(), or it
        // warns that the connection is still in use; hence the resets and the inner block.
        m_insert.reset();
        m_existing.reset();
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    });
    const QString why = result.get();
    if (why.isEmpty())
        return true;
    // Joining makes m_worker non-joinable again, so open() may be tried once more and submit()
    // keeps refusing until it succeeds.
    m_worker.join();
    if (error)
        *error = why;
    return false;
}

bool ReportStore::connect(QString *error)
{
    // Runs for the first open and again for each reconnect, so statements bound to an earlier
    // session are dropped first. error must point to an empty string, because the WAL check below
    // tells its cases apart by that.
    m_insert.reset();
    m_existing.reset();
    // The registration survives an outage; a reconnect just closes and reopens it.
    if (!QSqlDatabase::contains(m_connection)) {
        if (!m_postgres && !prepareSqliteFile(m_config.dbPath, error))
            return false;
        addConnection(m_config, m_connection);
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isOpen())
        db.close();
    if (!db.open()) {
        *error = QStringLiteral("cannot open the report database: %1").arg(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    auto exec = [&](const QString &sql, const char *what) {
        if (q.exec(sql))
            return true;
        *error = QStringLiteral("cannot %1 in the report database: %2")
                     .arg(QLatin1String(what), q.lastError().text());
        return false;
    };
    if (!m_postgres) {
        // WAL lets one commit cover many reports and readers never block the
        // writer; FULL makes an answered report survive a power cut too.
        if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), "switch to WAL") || !q.next() ||
            q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            if (error->isEmpty())
                *error = QStringLiteral("cannot switch the report database %1 to WAL: it cannot be written")
                             .arg(m_config.dbPath);
            return false;
        }
        if (!exec(QStringLiteral("PRAGMA synchronous=FULL"), "set synchronous writes"))
            return false;
    }
    QString table = QStringLiteral("CREATE TABLE IF NOT EXISTS reports (") +
                    (m_postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY")
                                : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")) +
                    QStringLiteral(", received TEXT NOT NULL, ucode TEXT NOT NULL, report_id TEXT UNIQUE");
    // IF NOT EXISTS leaves an older table as it is, so a section added to kSections does not add
    // its column there.
    for (const QString &col : countColumns())
        table += QStringLiteral(", %1 BIGINT NOT NULL").arg(col);
    table += QLatin1Char(')');
    if (!exec(table, "create the reports table") ||
        !exec(QStringLiteral(
                  "CREATE TABLE IF NOT EXISTS receiver_state (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
              "create the state table"))
        return false;

    // A store that only reads would take every report and answer 500 for
    // ever; find out now, with a real write.
    if (!db.transaction()) {
        *error = QStringLiteral("cannot write to the report database: %1").arg(db.lastError().text());
        return false;
    }
    // Delete and insert together leave a single row however often the receiver starts, and work
    // the same on both databases.
    QSqlQuery probe(db);
    probe.prepare(QStringLiteral("DELETE FROM receiver_state WHERE name = ?"));
    probe.addBindValue(QStringLiteral("opened"));
    bool written = probe.exec();
    if (written) {
        probe.prepare(QStringLiteral("INSERT INTO receiver_state (name, value) VALUES (?, ?)"));
        probe.addBindValue(QStringLiteral("opened"));
        probe.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        written = probe.exec();
    }
    if (!written || !db.commit()) {
        // The failing side holds the message: the connection for a commit, the query otherwise. It
        // is read before the rollback, which may replace it.
        const QString why = written ? db.lastError().text() : probe.lastError().text();
        db.rollback();
        *error = QStringLiteral("cannot write to the report database %1: %2")
                     .arg(m_postgres ? m_config.dbName : m_config.dbPath, why);
        return false;
    }

    const QStringList cols = countColumns();
    QString insert = QStringLiteral("INSERT INTO reports (received, ucode, report_id, ") +
                     cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (?, ?, ?");
    // Three fixed placeholders and one per section; with 2 sections the list is (?, ?, ?, ?, ?).
    for (qsizetype i = 0; i < cols.size(); ++i)
        insert += QStringLiteral(", ?");
    // The unique reportId decides, also between receivers sharing a database.
    insert += QStringLiteral(") ON CONFLICT (report_id) DO NOTHING");
    // Prepared once and reused for each report until the connection closes.
    m_insert = std::make_unique<QSqlQuery>(db);
    m_existing = std::make_unique<QSqlQuery>(db);
    if (!m_insert->prepare(insert) ||
        !m_existing->prepare(QStringLiteral("SELECT ucode, ") + cols.join(QStringLiteral(", ")) +
                             QStringLiteral(" FROM reports WHERE report_id = ?"))) {
        *error = QStringLiteral("cannot prepare the report statements: %1").arg(m_insert->lastError().text());
        return false;
    }
    return true;
}

// Each call leads to one call of done: at once on the caller's thread when the report is turned
// away, otherwise later on the worker's thread.
void ReportStore::submit(const UsageReport &report, const QDateTime &receivedUtc, Done done)
{
    // Answers without the lock during an outage, so senders are not held up by the queue.
    if (m_down.load()) {
        done(Result::Unavailable);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued || m_stopping || !m_worker.joinable()) {
            // done runs with m_mutex held here, so a callback must not call submit(), count() or
            // exportCsv().
            done(Result::Unavailable);
            return;
        }
        m_queue.push_back({report, receivedUtc, std::move(done)});
    }
    m_wake.notify_one();
}

int ReportStore::retryAfterSecs() const
{
    const qint64 wait = m_nextAttemptMs.load() - nowMs();
    // Rounds up to whole seconds and stays within 1 to 60: 250 ms gives 1, 4000 ms gives 4, and a
    // time already past gives 1.
    return int(std::clamp<qint64>((wait + 999) / 1000, 1, 60));
}

void ReportStore::run()
{
    for (;;) {
        // Both lists are local, so the slow database work happens without the lock and submit()
        // can go on queueing.
        std::deque<Pending> batch;
        std::deque<Job> jobs;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            const auto due = [this] { return m_down.load() && nowMs() >= m_nextAttemptMs.load(); };
            const auto ready = [&] { return m_stopping || !m_jobs.empty() || !m_queue.empty() || due(); };
            // During an outage the wait ends by itself when the next attempt is due, so the store
            // recovers even if no report arrives. Otherwise the worker sleeps until it is woken.
            if (m_down.load())
                m_wake.wait_for(
                    lock, std::chrono::milliseconds(std::max<qint64>(1, m_nextAttemptMs.load() - nowMs())),
                    ready);
            else
                m_wake.wait(lock, ready);
            jobs.swap(m_jobs);
            while (!m_queue.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            // With 1200 reports queued at shutdown, the rounds take 512, 512 and 176; only the
            // third leaves the queue empty and lets the loop end after its batch.
            stopping = m_stopping && m_queue.empty();
        }

        // Comes before the jobs and the batch, so that they already profit from a connection that
        // is back.
        if (m_down.load() && nowMs() >= m_nextAttemptMs.load()) {
            QString why;
            if (connect(&why)) {
                m_down = false;
                m_backoff = std::chrono::milliseconds(0);
                qCInfo(receiverLog) << "report database reachable again";
            } else {
                goDown(why);
            }
        }
        // A job runs even while the store is down, with a null database, because its caller is
        // blocked until it has run. Jobs go ahead of the batch, so a count does not include the
        // reports taken in the same round.
        for (Job &job : jobs) {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            job(m_down.load() ? nullptr : &db);
        }
        if (!batch.empty()) {
            if (m_down.load()) {
                // These were queued before the store was marked down; submit() no longer lets new
                // ones in.
                for (Pending &p : batch)
                    p.done(Result::Unavailable);
            } else {
                writeBatch(batch);
            }
        }
        if (stopping)
            return;
    }
}

// Puts one report into the open transaction. The result is provisional: writeBatch() passes it on
// only after the commit.
ReportStore::Result ReportStore::writeOne(QSqlDatabase &db, const Pending &p)
{
    const UsageReport &r = p.report;
    QSqlQuery &q = *m_insert;
    q.addBindValue(p.received.toUTC().toString(Qt::ISODate));
    q.addBindValue(r.ucode);
    // A missing reportId is stored as NULL, because a UNIQUE column accepts many NULLs but only
    // one empty string.
    q.addBindValue(r.reportId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(r.reportId));
    for (qint64 s : r.scores)
        q.addBindValue(s);
    if (!q.exec())
        return isBusy(q.lastError()) ? Result::Unavailable : Result::Failed;
    // Zero affected rows means that ON CONFLICT skipped the insert, so the reportId is already
    // there. Without a reportId there is nothing to conflict with.
    if (q.numRowsAffected() != 0 || r.reportId.isEmpty())
        return Result::Stored;

    // Tells a resent report from a different one under the same reportId. The receive time is left
    // out of the comparison, since it differs on each attempt. A duplicate within the same batch
    // is found too, as the transaction sees its own rows.
    QSqlQuery &e = *m_existing;
    e.addBindValue(r.reportId);
    if (!e.exec() || !e.next())
        return isBusy(e.lastError()) ? Result::Unavailable : Result::Failed;
    bool same = e.value(0).toString() == r.ucode;
    for (int i = 0; i < int(r.scores.size()); ++i)
        same = same && e.value(i + 1).toLongLong() == r.scores[size_t(i)];
    // Releases the result now, so that no read is left open on the connection when the batch
    // commits.
    e.finish();
    return same ? Result::Repeat : Result::Conflict;
}

void ReportStore::writeBatch(std::deque<Pending> &batch)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    std::vector<Result> results;
    results.reserve(batch.size());
    bool ok = db.transaction();
    // Stops at the first failure, so results may be shorter than the batch and its last entry
    // names the cause.
    for (std::size_t i = 0; ok && i < batch.size(); ++i) {
        results.push_back(writeOne(db, batch[i]));
        ok = results.back() != Result::Failed && results.back() != Result::Unavailable;
    }
    // Nobody is answered before the commit: a sender that hears "stored" may forget its report.
    if (ok && db.commit()) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            batch[i].done(results[i]);
        return;
    }
    const QString why = db.lastError().text();
    // Has to come before the connection test: PostgreSQL rejects further statements in a failed
    // transaction, and the ping would wrongly look like a lost connection.
    db.rollback();
    if (connectionLost(db)) {
        goDown(why);
        for (Pending &p : batch)
            p.done(Result::Unavailable);
        return;
    }
    // When the database is busy, writing the reports one by one would meet the same obstacle, so
    // the whole batch is sent back for a later try.
    const bool busy = !results.empty() && results.back() == Result::Unavailable;
    // A batch of one is never split again, which ends the recursion below.
    if (busy || batch.size() == 1) {
        qCWarning(receiverLog).noquote()
            << "report database refused a write:" << (busy ? QStringLiteral("busy") : why);
        for (Pending &p : batch)
            p.done(busy ? Result::Unavailable : Result::Failed);
        return;
    }
    // One bad report must not take the others with it: each on its own.
    for (Pending &p : batch) {
        // One of the single writes may have found the connection gone and closed it; the rest must
        // not touch it.
        if (m_down.load()) {
            p.done(Result::Unavailable);
            continue;
        }
        std::deque<Pending> alone;
        // With one bad report among three, the other two are committed in their own transactions
        // and only the bad one is answered Failed.
        alone.push_back(std::move(p));
        writeBatch(alone);
    }
}

bool ReportStore::connectionLost(QSqlDatabase &db)
{
    // SQLite has no server that could go away, so the state of the handle is enough; for
    // PostgreSQL a small query has to find out.
    if (!m_postgres)
        return !db.isOpen();
    QSqlQuery ping(db);
    return !ping.exec(QStringLiteral("SELECT 1"));
}

void ReportStore::goDown(const QString &why)
{
    // Called for a lost connection and again after each failed reconnect. The statements belong to
    // the connection and are dropped before it closes.
    m_insert.reset();
    m_existing.reset();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.close();
    m_backoff = m_backoff.count() == 0 ? kFirstBackoff : std::min(m_backoff * 2, kMaxBackoff);
    // Set before m_down, so that a thread that sees the store down finds the time of the next
    // attempt in place for retryAfterSecs().
    m_nextAttemptMs = nowMs() + m_backoff.count();
    // Logs the start of an outage, stays quiet while the pause grows, and logs each failed attempt
    // once it has reached its maximum.
    if (!m_down.exchange(true) || m_backoff >= kMaxBackoff)
        qCWarning(receiverLog).noquote()
            << "report database out of reach, reports answered 503 until it is back:" << why;
}

// Blocks the caller until the worker has run the job, which makes it safe to capture locals by
// reference. It must not be called on the worker's own thread, for instance from a done callback,
// as that would wait for itself.
void ReportStore::runJob(Job job) const
{
    std::promise<void> done;
    auto future = done.get_future();
    {
        std::lock_guard lock(m_mutex);
        // Without a worker nobody would take the job, so it runs here with a null database and
        // reports that there is none.
        if (!m_worker.joinable())
            return job(nullptr);
        m_jobs.push_back([&job, &done](QSqlDatabase *db) {
            job(db);
            done.set_value();
        });
    }
    m_wake.notify_one();
    future.wait();
}

qint64 ReportStore::count() const
{
    // Stays -1 when the database is out of reach or the query fails, so 0 really means an empty
    // table.
    qint64 n = -1;
    runJob([&n](QSqlDatabase *db) {
        if (!db)
            return;
        QSqlQuery q(*db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM reports")) && q.next())
            n = q.value(0).toLongLong();
    });
    return n;
}

bool ReportStore::exportCsv(QIODevice &out, QString *error) const
{
    // The whole text is built in memory on the worker and written to out on the caller's thread,
    // so a slow output does not hold up incoming reports.
    QByteArray text;
    QString why;
    runJob([&](QSqlDatabase *db) {
        if (!db) {
            why = QStringLiteral("the report database is out of reach");
            return;
        }
        const QStringList cols = countColumns();
        QSqlQuery q(*db);
        // Rows are read once in order, so the driver need not keep those already passed.
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, received, ucode, report_id, ") +
                    cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM reports ORDER BY id"))) {
            why = q.lastError().text();
            return;
        }
        // The header shows the section names in their own case while the query uses the lower-case
        // columns; both follow kSections, so they line up.
        QStringList header = {QStringLiteral("id"), QStringLiteral("received"), QStringLiteral("Ucode"),
                              QStringLiteral("reportId")};
        for (const SectionInfo &s : kSections)
            header << QString::fromLatin1(s.name.data(), qsizetype(s.name.size()));
        text = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
        while (q.next()) {
            QStringList row;
            // The four fixed columns come first, then the sections. A NULL reportId becomes an
            // empty field.
            for (int i = 0; i < 4 + cols.size(); ++i)
                row << csvField(q.value(i).toString());
            text += row.join(QLatin1Char(',')).toUtf8() + "\r\n";
        }
    });
    // Any text in why marks a failure, and out has not been touched by then.
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    // A partial write, for example on a full disk, counts as a failure too.
    if (out.write(text) != text.size()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace ardevo
