/*
 * Keeps jobs, their steps and their readings in SQLite through one worker object that lives on its
 * own thread. Writes are posted to that thread's queue and return at once, with failures only
 * logged. Reads post a blocking call to the same queue, so they see the writes posted before them
 * and fill a local variable of the waiting caller. Job ids come from a counter on the caller's
 * side, seeded by the opening, so a job can be named before its row is written. A blocking call
 * made from the worker's own thread would deadlock.
 */
#include "core/jobstore.h"

#include "core/storefile.h"

#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace ardevo {

namespace {

// An absent limit becomes a typed null, so the column holds NULL and a real limit of 0 stays
// distinct from no limit.
QVariant optionalNumber(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

std::optional<double> numberOrNone(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

} // namespace

// Owns the connection; lives on the store's thread and does everything there.
class JobWorker : public QObject {
public:
    explicit JobWorker(QString path)
        : m_path(std::move(path)), m_connection(StoreFile::connectionName(QStringLiteral("reports")))
    {}
    // Must run on the store's thread, since Qt allows a connection to be used only from the thread
    // that created it.
    ~JobWorker() override { StoreFile::close(m_connection); }

    Keeping open() { return StoreFile::open(m_path, m_connection, JobStore::schema()).keeping; }

    qint64 lastId()
    {
        // An empty table gives 0 through COALESCE, and so does a failed query, which makes 1 the
        // first id.
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM jobs"));
        return q.next() ? q.value(0).toLongLong() : 0;
    }

    // One transaction; on failure nothing of it is kept.
    void transaction(const char *what, const std::function<bool(QSqlQuery &)> &body)
    {
        QSqlDatabase d = db();
        if (!d.transaction()) {
            qCWarning(diag) << "reports: cannot begin" << what << d.lastError().text();
            return;
        }
        QSqlQuery q(d);
        // The commit is tried only when the body returned true; a failure of either falls through
        // to the log line and the rollback.
        if (body(q) && d.commit())
            return;
        qCWarning(diag) << "reports:" << what << "failed:" << q.lastError().text() << d.lastError().text();
        d.rollback();
    }

    // Looks the connection up by name on each call, so no handle is stored that could outlive the
    // closing of the connection.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection); }

private:
    QString m_path;
    QString m_connection;
};

namespace {

// Milliseconds are kept in the text, and fromStamp() must use the same format to read it back.
QString stamp(const QDateTime &t)
{
    return t.toString(Qt::ISODateWithMs);
}
QDateTime fromStamp(const QVariant &v)
{
    // A job without an end has NULL here and comes back with an invalid date, the mark for a job
    // still running or cut short.
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}

// Values bind by position, so their order must follow the question marks in the SQL. False means
// that preparing or executing failed, and transaction() then rolls back.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values) {
        // A null text binds as NULL; the columns hold empty text instead.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.addBindValue(QStringLiteral(""));
        else
            q.addBindValue(v);
    }
    return q.exec();
}

} // namespace

JobStore::JobStore(const QString &path) : m_path(path)
{
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread.
    m_worker = new JobWorker(path);
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("reports"));
    m_thread.start();
    // The file opens on the store's thread while the guide draws its first
    // frame; whatever needs it first waits for it there.
    QMetaObject::invokeMethod(m_worker, [this] {
        // These two members are written without a lock. The caller's thread may read them only
        // after waitOpened(), which orders the read after this write.
        m_keeping = m_worker->open();
        // Numbering goes on after the highest stored id: with 7 in the file, the next job is 8.
        m_nextId = m_worker->lastId() + 1;
    });
}

// The flag and the id counter have no lock, so methods that use them must be called from one
// thread.
void JobStore::waitOpened() const
{
    // Only the first call pays for the round trip to the worker; later ones return here.
    if (m_opened)
        return;
    // The opening was queued first: once this turn runs, it is done.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
    m_opened = true;
}

// Also called from the worker's thread while it opens the file; a function-local static is
// initialised once even if two threads arrive together.
const StoreSchema &JobStore::schema()
{
    static const StoreSchema schema{
        QStringLiteral("reports"),
        {
            // 1: the jobs, their steps and their readings, as the store made
            // them before its schema had a version.
            {QStringLiteral("CREATE TABLE IF NOT EXISTS jobs ("
                            " id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT,"
                            " heater TEXT NOT NULL DEFAULT '', igniter TEXT NOT NULL DEFAULT '',"
                            " conclusion TEXT NOT NULL DEFAULT '',"
                            " serial TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '')"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS steps ("
                            " job INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,"
                            " seq INTEGER NOT NULL, at TEXT NOT NULL, kind INTEGER NOT NULL,"
                            " page TEXT NOT NULL, family TEXT NOT NULL, heading TEXT NOT NULL,"
                            " question TEXT NOT NULL, answer TEXT NOT NULL DEFAULT '',"
                            " PRIMARY KEY (job, seq))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS readings ("
                            " job INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,"
                            " n INTEGER NOT NULL, step INTEGER NOT NULL, at TEXT NOT NULL,"
                            " page TEXT NOT NULL, value TEXT NOT NULL, unit TEXT NOT NULL,"
                            " low REAL, high REAL, verdict INTEGER NOT NULL, worked TEXT NOT NULL,"
                            " PRIMARY KEY (job, n))")},
        },
        {{QStringLiteral("jobs"), QStringLiteral("jobs")},
         {QStringLiteral("steps"), QStringLiteral("steps")},
         {QStringLiteral("readings"), QStringLiteral("readings")}},
        // FULL: a committed step survives a crash or a flat battery.
        QStringLiteral("FULL"),
        {QStringLiteral("PRAGMA foreign_keys=ON")},
    };
    return schema;
}

Keeping JobStore::keeping() const
{
    // May block while the file is still being opened; before that, m_keeping holds just its
    // initial value.
    waitOpened();
    return m_keeping;
}

JobStore::~JobStore()
{
    // Whatever is queued is written before the connection goes.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { delete w; }, Qt::BlockingQueuedConnection);
    // The worker is gone by now, so the event loop can end. The wait is needed because destroying
    // a QThread that is still running aborts the program.
    m_thread.quit();
    m_thread.wait();
}

namespace {
// Stored as the names the guide shows; no igniter is the empty text.
QString stored(std::optional<IgniterType> igniter)
{
    // No igniter gives a null string, which run() binds as empty text; bound as NULL it would
    // break the column's NOT NULL and fail the insert.
    return igniter ? nameOf(*igniter) : QString();
}
} // namespace

qint64 JobStore::startJob(const QDateTime &at, HeaterLine line, std::optional<IgniterType> type)
{
    const QString heater = nameOf(line), igniter = stored(type);
    // The counter is valid only once the file has been read; without this wait a new job could
    // take the id of a stored one.
    waitOpened();
    // Taken here and not read back from the insert, so the caller can pass it to addStep() at
    // once.
    const qint64 id = m_nextId++;
    // Captured by copy, because this runs after startJob() has returned. The inner lambdas may
    // capture by reference, since transaction() calls them before it returns.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, id, at, heater, igniter] {
        // The insert and the trimming succeed or fail together. With 200 jobs stored, a 201st
        // deletes the one with the lowest id, and the cascade removes its steps and readings.
        w->transaction("start of a job", [&](QSqlQuery &q) {
            return run(q,
                       QStringLiteral("INSERT INTO jobs (id, started, heater, igniter) VALUES (?, ?, ?, ?)"),
                       {id, stamp(at), heater, igniter}) &&
                   run(q,
                       QStringLiteral(
                           "DELETE FROM jobs WHERE id NOT IN (SELECT id FROM jobs ORDER BY id DESC LIMIT ?)"),
                       {keep});
        });
    });
    return id;
}

void JobStore::addStep(qint64 job, const JobStep &s)
{
    // The job's insert must be queued before this, or the foreign key refuses the step.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, s] {
        w->transaction("step", [&](QSqlQuery &q) {
            const bool ok = run(
                q,
                QStringLiteral(
                    "INSERT INTO steps (job, seq, at, kind, page, family, heading, question, answer)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {job, s.seq, stamp(s.at), int(s.kind), s.page, s.family, s.heading, s.question, s.answer});
            // The same rule as Job::conclusion(): consulted entries leave the conclusion alone,
            // while Step and Back entries replace it. The two must change together, or the list
            // and the opened job would disagree.
            if (!ok || s.kind == JobStep::Kind::Consulted)
                return ok;
            // The list shows the conclusion without reading every step.
            return run(q, QStringLiteral("UPDATE jobs SET conclusion = ? WHERE id = ?"),
                       {s.heading.isEmpty() ? s.page : s.heading, job});
        });
    });
}

void JobStore::setAnswer(qint64 job, int seq, const QString &answer)
{
    // The step must have been queued earlier: an update that matches no row still counts as
    // success, and the answer would be dropped without a log line.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, seq, answer] {
        w->transaction("answer", [&](QSqlQuery &q) {
            return run(q, QStringLiteral("UPDATE steps SET answer = ? WHERE job = ? AND seq = ?"),
                       {answer, job, seq});
        });
    });
}

void JobStore::addReading(qint64 job, const JobReading &r)
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, r] {
        w->transaction("reading", [&](QSqlQuery &q) {
            // A reading has no number of its own, so the subquery gives it the job's highest n
            // plus one: 1 for the first, 4 after three. That is why the job id is bound twice.
            // Several readings may share one step.
            return run(
                q,
                QStringLiteral(
                    "INSERT INTO readings (job, n, step, at, page, value, unit, low, high, verdict, worked)"
                    " VALUES (?, (SELECT COALESCE(MAX(n), 0) + 1 FROM readings WHERE job = ?),"
                    " ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {job, job, r.step, stamp(r.at), r.note.page, r.note.text, r.note.unit,
                 optionalNumber(r.note.low), optionalNumber(r.note.high), int(r.note.verdict),
                 r.note.workedOut});
        });
    });
}

void JobStore::setChoices(qint64 job, HeaterLine line, std::optional<IgniterType> type)
{
    // Both columns are overwritten, so passing no igniter clears a stored one.
    const QString heater = nameOf(line), igniter = stored(type);
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, heater, igniter] {
        w->transaction("choices", [&](QSqlQuery &q) {
            return run(q, QStringLiteral("UPDATE jobs SET heater = ?, igniter = ? WHERE id = ?"),
                       {heater, igniter, job});
        });
    });
}

void JobStore::endJob(qint64 job, const QDateTime &at)
{
    // Until this runs the ended column stays NULL, as the insert in startJob() leaves it out.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, at] {
        w->transaction("end of a job", [&](QSqlQuery &q) {
            return run(q, QStringLiteral("UPDATE jobs SET ended = ? WHERE id = ?"), {stamp(at), job});
        });
    });
}

void JobStore::setSerialAndNotes(qint64 job, const QString &serial, const QString &notes)
{
    // Serial and notes are replaced together, so a caller changing one must pass the current text
    // of the other.
    QMetaObject::invokeMethod(m_worker, [w = m_worker, job, serial, notes] {
        w->transaction("serial and notes", [&](QSqlQuery &q) {
            return run(q, QStringLiteral("UPDATE jobs SET serial = ?, notes = ? WHERE id = ?"),
                       {serial, notes, job});
        });
    });
}

void JobStore::flush() const
{
    // The empty call does nothing itself; its place in the queue is what counts, behind the writes
    // already posted. It does not tell whether they succeeded.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
}

QList<JobSummary> JobStore::jobs() const
{
    QList<JobSummary> out;
    // Capturing the local by reference is sound only because the call blocks until the lambda has
    // finished.
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, &out] {
            QSqlQuery q(w->db());
            // Ids rise with each new job, so descending id means newest first. The conclusion is
            // read from its own column, kept current by addStep().
            q.exec(QStringLiteral("SELECT id, started, heater, conclusion FROM jobs ORDER BY id DESC"));
            while (q.next())
                out << JobSummary{q.value(0).toLongLong(), fromStamp(q.value(1)),
                                  heaterLineNamed(q.value(2).toString()).value_or(HeaterLine::None),
                                  q.value(3).toString()};
        },
        Qt::BlockingQueuedConnection);
    return out;
}

std::optional<Job> JobStore::job(qint64 id) const
{
    std::optional<Job> out;
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, id, &out] {
            QSqlDatabase d = w->db();
            QSqlQuery q(d);
            q.prepare(QStringLiteral(
                "SELECT started, ended, heater, igniter, serial, notes FROM jobs WHERE id = ?"));
            q.addBindValue(id);
            // An unknown id and a failed query both leave the result empty.
            if (!q.exec() || !q.next())
                return;
            Job job;
            job.id = id;
            job.started = fromStamp(q.value(0));
            job.ended = fromStamp(q.value(1));
            job.heater = heaterLineNamed(q.value(2).toString()).value_or(HeaterLine::None);
            job.igniter = igniterTypeNamed(q.value(3).toString());
            job.serial = q.value(4).toString();
            job.notes = q.value(5).toString();
            QSqlQuery s(d);
            s.prepare(
                QStringLiteral("SELECT seq, at, kind, page, family, heading, question, answer FROM steps"
                               " WHERE job = ? ORDER BY seq"));
            s.addBindValue(id);
            s.exec();
            // The braces fill JobStep's fields by position, so the column order of the SELECT has
            // to match the struct's declaration.
            while (s.next())
                job.steps << JobStep{
                    s.value(0).toInt(),    fromStamp(s.value(1)), JobStep::Kind(s.value(2).toInt()),
                    s.value(3).toString(), s.value(4).toString(), s.value(5).toString(),
                    s.value(6).toString(), s.value(7).toString()};
            QSqlQuery r(d);
            // Ordered by n, the order in which the readings were added, which the step number
            // alone could not give for two readings on one step.
            r.prepare(
                QStringLiteral("SELECT step, at, page, value, unit, low, high, verdict, worked FROM readings"
                               " WHERE job = ? ORDER BY n"));
            r.addBindValue(id);
            r.exec();
            while (r.next()) {
                JobReading reading;
                reading.step = r.value(0).toInt();
                reading.at = fromStamp(r.value(1));
                reading.note.page = r.value(2).toString();
                reading.note.text = r.value(3).toString();
                reading.note.unit = r.value(4).toString();
                reading.note.low = numberOrNone(r.value(5));
                reading.note.high = numberOrNone(r.value(6));
                reading.note.verdict = ReadingNote::Verdict(r.value(7).toInt());
                reading.note.workedOut = r.value(8).toString();
                job.readings << reading;
            }
            // Set only after all three queries have run, so the early return above cannot hand
            // back a half-filled job.
            out = std::move(job);
        },
        Qt::BlockingQueuedConnection);
    return out;
}

std::optional<Job> JobStore::newest(int n) const
{
    // Counting starts at 1, so 0 and negative numbers find nothing.
    if (n < 1)
        return std::nullopt;
    const QList<JobSummary> all = jobs();
    // With three jobs stored, 3 gives the oldest, at index 2, and 4 gives nothing.
    if (n > all.size())
        return std::nullopt;
    return job(all.at(n - 1).id);
}

} // namespace ardevo
