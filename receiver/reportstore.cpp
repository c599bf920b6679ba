/*
 * Queues accepted reports, writes them in batches and hands the stored ones out again as CSV.
 * submit() puts a report in m_queue and wakes a writer; work() takes a batch, writes it through
 * writeBatch() and calls each report's callback with its result. PostgreSQL can have several
 * writers and separate lanes for reading, while on SQLite everything shares the one writer's lane.
 * m_mutex guards the queue, the stopping flag and the written hook. open() must succeed before
 * reports are taken, and lane() on SQLite needs the writer it creates.
 */
#include "reportstore.h"

#include "csvexport.h"
#include "exportsocket.h"
#include "receiverlog.h"
#include "receiverschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ardevo {

namespace {

// Reports waiting for a writer beyond this are answered Unavailable: a
// flood costs the senders a retry, not the receiver its memory.
constexpr std::size_t kMaxQueued = 20000;
// Bounds one write; the rest stays queued for the next pass. A full queue of 20000 takes 40
// batches.
constexpr std::size_t kMaxBatch = 512;

// The file only the service may read, in a folder only it may enter when
// the receiver makes the folder itself.
bool prepareSqliteFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Only a folder made here gets mode 0700; one that already exists keeps its own permissions.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    if (info.exists())
        return true;
    // O_EXCL with mode 0600 means the file never exists with wider permissions. It is created
    // empty, which SQLite accepts as a new database.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    // EEXIST means someone else created the file since the check above, which serves just as well.
    if (fd < 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create the report database %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    return true;
}

// A PostgreSQL array literal: the whole batch goes in one bound value per
// column, so one statement writes it whatever its size.
QString textArray(const std::vector<QString> &values)
{
    // Three values a, null and an empty string become {"a",NULL,""}. Null and empty must stay
    // apart, because a report without an id is stored as NULL.
    QString out = QStringLiteral("{");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        if (values[i].isNull()) {
            out += QLatin1String("NULL");
            continue;
        }
        QString v = values[i];
        // Backslashes are doubled first. The other way round, the backslash put before a quote
        // would be doubled as well and the quote would end the value early.
        v.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
        out += QLatin1Char('"') + v + QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

QString numberArray(const std::vector<qint64> &values)
{
    QString out = QStringLiteral("{");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QString::number(values[i]);
    }
    return out + QLatin1Char('}');
}

} // namespace

// One connection's lane and the two statements prepared on it. The statements are declared after
// the lane, so they are destroyed before it. migrates is set on the first writer until its
// migration succeeds.
struct ReportStore::Writer {
    std::unique_ptr<DbLane> lane;
    bool migrates = false;
    std::unique_ptr<QSqlQuery> insert;
    std::unique_ptr<QSqlQuery> existing;
};

// Connects to nothing yet; open() does that.
ReportStore::ReportStore(const ReceiverConfig &config, Use use)
    : m_config(config), m_use(use), m_postgres(config.dbDriver == QLatin1String("QPSQL")),
      m_columns(ReceiverSchema::columns(config.sections))
{}

ReportStore::~ReportStore()
{
    // The socket goes first because its exports run through the lanes stopped next.
    m_socket.reset();
    for (auto &lane : m_lanes)
        if (lane)
            lane->stop();
    {
        // Set before the writers stop, so that submit() cannot queue a report after the last pass,
        // when nobody would answer it.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Each writer answers what is still queued before it stops.
    for (auto &w : m_writers)
        w->lane->stop();
}

// A second call after success does nothing. True can also mean that there is no writer and exports
// go through a running receiver's socket.
bool ReportStore::open(QString *error)
{
    if (!m_writers.empty())
        return true;
    if (!m_postgres && !prepareSqliteFile(m_config.dbPath, error))
        return false;
    const int writers = m_postgres ? std::max(1, m_config.dbWriters) : 1;
    for (int i = 0; i < writers; ++i) {
        auto w = std::make_unique<Writer>();
        // The lane's callbacks keep this pointer. It stays valid when w moves into m_writers,
        // since only the unique_ptr moves and not the Writer.
        Writer *raw = w.get();
        raw->migrates = i == 0;
        raw->lane = std::make_unique<DbLane>(
            m_config, QStringLiteral("writer"),
            [this, raw](QSqlDatabase &db, QString *why) { return prepare(*raw, db, why); },
            DbLane::Work{[this] { return queued(); }, [this, raw](DbLane &) { work(*raw); }});
        QString why;
        if (!raw->lane->start(&why)) {
            // The writers already started are stopped and dropped, because submit() and open()
            // take a non-empty m_writers to mean the store is open.
            for (auto &started : m_writers)
                started->lane->stop();
            m_writers.clear();
            const QString socket = ExportSocket::pathFor(m_config.dbPath);
            // An export that cannot open the SQLite file itself falls back to the socket beside
            // it, if one exists; exportCsv() then fetches from there.
            if (!m_postgres && m_use == Use::Export && QFileInfo(socket).exists()) {
                m_viaReceiver = socket;
                return true;
            }
            if (error)
                *error = why;
            return false;
        }
        m_writers.push_back(std::move(w));
    }
    if (!m_postgres && m_use == Use::Serve) {
        m_socket = std::make_unique<ExportSocket>(
            ExportSocket::pathFor(m_config.dbPath),
            [this](const std::function<bool(const QByteArray &)> &sink, QString *why) {
                return exportPieces(sink, why);
            });
        QString why;
        // Not fatal: without the socket the receiver still takes reports.
        if (!m_socket->start(&why)) {
            qCWarning(receiverLog).noquote() << "--export-csv cannot read from this receiver while it runs:" << why;
            m_socket.reset();
        }
    }
    return true;
}

// Readies a connection for its writer. The old statements are dropped first, as they belong to the
// connection before. If the migration fails, migrates stays set and the next call tries it again.
bool ReportStore::prepare(Writer &w, QSqlDatabase &db, QString *why)
{
    w.insert.reset();
    w.existing.reset();
    // Once per process, on the first writer, before any other connection.
    if (w.migrates) {
        if (!ReceiverSchema::migrate(db, m_postgres, m_config.sections, why)) {
            if (!m_postgres)
                *why = QStringLiteral("%1 (%2)").arg(*why, m_config.dbPath);
            return false;
        }
        w.migrates = false;
    }
    const QString cols = m_columns.join(QStringLiteral(", "));
    w.insert = std::make_unique<QSqlQuery>(db);
    w.existing = std::make_unique<QSqlQuery>(db);
    bool ok;
    if (m_postgres) {
        // One array per column: received, ucode and report_id, then one for each section, so two
        // sections make five. unnest() puts the first elements of all arrays into one row, the
        // second into the next, and so on. RETURNING names the ids that were really inserted.
        QStringList arrays{QStringLiteral("?::text[]"), QStringLiteral("?::text[]"), QStringLiteral("?::text[]")};
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            arrays << QStringLiteral("?::bigint[]");
        // The unique reportId decides, also between receivers sharing a database.
        ok = w.insert->prepare(QStringLiteral("INSERT INTO reports (received, ucode, report_id, %1) SELECT * FROM "
                                              "unnest(%2) ON CONFLICT (report_id) DO NOTHING RETURNING report_id")
                                   .arg(cols, arrays.join(QStringLiteral(", ")))) &&
             w.existing->prepare(QStringLiteral("SELECT report_id, ucode, %1 FROM reports WHERE report_id = "
                                                "ANY(?::text[])")
                                     .arg(cols));
    } else {
        // With two sections the row becomes (?, ?, ?, ?, ?). writeSqlite() binds in this order and
        // tells an insert from a conflict by the number of rows affected.
        QString marks;
        for (qsizetype i = 0; i < m_columns.size(); ++i)
            marks += QStringLiteral(", ?");
        ok = w.insert->prepare(QStringLiteral("INSERT INTO reports (received, ucode, report_id, %1) VALUES (?, ?, "
                                              "?%2) ON CONFLICT (report_id) DO NOTHING")
                                   .arg(cols, marks)) &&
             w.existing->prepare(QStringLiteral("SELECT report_id, ucode, %1 FROM reports WHERE report_id = ?")
                                     .arg(cols));
    }
    if (!ok) {
        *why = QStringLiteral("cannot prepare the report statements: %1")
                   .arg((w.insert->lastError().isValid() ? w.insert : w.existing)->lastError().text());
        return false;
    }
    w.insert->setForwardOnly(true);
    w.existing->setForwardOnly(true);
    return true;
}

// Calls done exactly once, either here or from a writer. The writer to wake is chosen in turn:
// with four, calls go to 0, 1, 2, 3 and then 0 again.
void ReportStore::submit(const UsageReport &report, const QDateTime &receivedUtc, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued || m_stopping || m_writers.empty()) {
            // This runs in the caller's thread with m_mutex held, so done must not call anything
            // that takes that lock, such as submit() or queued().
            done(Result::Unavailable);
            return;
        }
        m_queue.push_back({report, receivedUtc, std::move(done)});
    }
    // One writer at a time: reports that come while it writes wait for the
    // next free one and go together, in fewer and larger commits.
    m_writers[m_nextWriter.fetch_add(1) % m_writers.size()]->lane->wake();
}

bool ReportStore::queued() const
{
    std::lock_guard lock(m_mutex);
    return !m_queue.empty();
}

// The shortest wait of all writers, as one working writer is enough, and never more than 60: waits
// of 12 and 5 give 5. Without writers it is 60.
int ReportStore::retryAfterSecs() const
{
    int secs = 60;
    for (const auto &w : m_writers)
        secs = std::min(secs, w->lane->retryAfterSecs());
    return secs;
}

bool ReportStore::available() const
{
    for (const auto &w : m_writers)
        if (!w->lane->down())
            return true;
    return false;
}

void ReportStore::setOnWritten(std::function<void()> onWritten)
{
    std::lock_guard lock(m_mutex);
    m_onWritten = std::move(onWritten);
}

// Writes one batch and answers every report in it once. The steps go from cheap to costly: write
// the batch, write it again after a lost race or a lost connection, and at last write each report
// alone.
void ReportStore::work(Writer &w)
{
    std::vector<Pending> batch;
    {
        std::lock_guard lock(m_mutex);
        while (!m_queue.empty() && batch.size() < kMaxBatch) {
            batch.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
    }
    // Another writer may have emptied the queue between the wake and this pass.
    if (batch.empty())
        return;
    auto answer = [&](const std::vector<Result> &results) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            batch[i].done(results[i]);
    };
    auto answerAll = [&](Result r) { answer(std::vector<Result>(batch.size(), r)); };

    // A report that finds the database gone asks for a connection now
    // rather than wait out the backoff: the database may be back already.
    QSqlDatabase *db = w.lane->database();
    if (!db && w.lane->retryNow())
        db = w.lane->database();
    if (!db)
        return answerAll(Result::Unavailable);

    std::vector<Result> results;
    QSqlError error;
    bool ok = writeBatch(w, *db, batch, results, &error);
    // A retryable error keeps the connection, any other needs a new one first. If the first try
    // was committed before the connection broke, its reports with an id now come out as Repeat,
    // which the sender also takes as success.
    if (!ok && (DbLane::isRetryable(error) || w.lane->connectionLost())) {
        // A broken connection (PostgreSQL restarted under it) gets one
        // fresh one at once and the batch is written again; a lost race,
        // one more try.
        if (!DbLane::isRetryable(error) && !w.lane->reconnect(error.text()))
            return answerAll(Result::Unavailable);
        // Fetched again because reconnect() may have replaced the connection.
        db = w.lane->database();
        ok = db && writeBatch(w, *db, batch, results, &error);
        // Lost a second time: another connection is asked for with later batches in mind, and
        // these senders are told to come back.
        if (!ok && (!db || w.lane->connectionLost())) {
            if (db)
                w.lane->reconnect(error.text());
            return answerAll(Result::Unavailable);
        }
    }
    if (ok) {
        answer(results);
        std::function<void()> onWritten;
        {
            // The hook is copied under the lock and called outside it, so it may use the store
            // itself.
            std::lock_guard lock(m_mutex);
            onWritten = m_onWritten;
        }
        if (onWritten)
            onWritten();
        return;
    }
    // Busy passes with time and is answered Unavailable, which asks for a resend; any other error
    // is Failed. A batch of one has nothing to split, so it ends here.
    const bool busy = DbLane::isBusy(error);
    if (busy || batch.size() == 1) {
        qCWarning(receiverLog).noquote() << "report database refused a write:"
                                         << (busy ? QStringLiteral("busy") : error.text());
        return answerAll(busy ? Result::Unavailable : Result::Failed);
    }
    // One bad report must not take the others with it: each on its own.
    for (Pending &p : batch) {
        std::vector<Pending> alone;
        // The report moves into alone, callback included, so the answer below has to go through
        // alone[0] and not p.
        alone.push_back(std::move(p));
        std::vector<Result> one;
        QSqlError e;
        if (!writeBatch(w, *db, alone, one, &e)) {
            qCWarning(receiverLog).noquote() << "report database refused a write:" << e.text();
            one.assign(1, DbLane::isBusy(e) ? Result::Unavailable : Result::Failed);
        }
        alone[0].done(one[0]);
    }
}

// Every result starts as Stored, and the two versions below change only repeats and conflicts.
// When this returns false the results mean nothing and must not be sent.
bool ReportStore::writeBatch(Writer &w, QSqlDatabase &db, std::vector<Pending> &batch,
                             std::vector<Result> &results, QSqlError *error)
{
    results.assign(batch.size(), Result::Stored);
    if (!w.insert || !w.existing) {
        *error = QSqlError(QStringLiteral("not prepared"), {}, QSqlError::ConnectionError);
        return false;
    }
    return m_postgres ? writePostgres(w, db, batch, results, error) : writeSqlite(w, batch, results, error);
}

// Writes the batch in one transaction, row by row. A report sent twice in the same batch is caught
// as well, since the second copy meets the row the first has just inserted.
bool ReportStore::writeSqlite(Writer &w, std::vector<Pending> &batch, std::vector<Result> &results,
                              QSqlError *error)
{
    QSqlQuery &q = *w.insert;
    QSqlQuery &e = *w.existing;
    auto fail = [&](const QSqlError &err) {
        *error = err;
        return false;
    };
    QSqlDatabase *lane = w.lane->database();
    if (!lane || !lane->transaction())
        return fail(lane ? lane->lastError() : QSqlError());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const UsageReport &r = batch[i].report;
        // Binds go by position in the order of the column list in prepare(); exec() starts the
        // count again for the next row.
        q.addBindValue(batch[i].received.toUTC().toString(Qt::ISODate));
        q.addBindValue(r.ucode);
        // A missing id is stored as NULL, because a UNIQUE column takes many NULLs but only one
        // empty string.
        q.addBindValue(r.reportId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(r.reportId));
        for (qint64 s : r.scores)
            q.addBindValue(s);
        if (!q.exec()) {
            const QSqlError err = q.lastError();
            lane->rollback();
            return fail(err);
        }
        // No row affected means the id was already there, and the stored row has to be compared.
        if (q.numRowsAffected() != 0 || r.reportId.isEmpty())
            continue;
        e.addBindValue(r.reportId);
        if (!e.exec() || !e.next()) {
            const QSqlError err = e.lastError();
            lane->rollback();
            return fail(err);
        }
        // Column 0 is the id, 1 the ucode, and the scores start at 2. The time of receipt is left
        // out, so the same report sent again later still counts as a repeat.
        bool same = e.value(1).toString() == r.ucode;
        for (std::size_t s = 0; s < r.scores.size(); ++s)
            same = same && e.value(int(s) + 2).toLongLong() == r.scores[s];
        // Closes the SELECT so that it is not still open at the commit.
        e.finish();
        results[i] = same ? Result::Repeat : Result::Conflict;
    }
    if (!lane->commit()) {
        const QSqlError err = lane->lastError();
        lane->rollback();
        return fail(err);
    }
    return true;
}

// Writes all rows with one INSERT, which commits by itself, and looks up only the ids it did not
// insert. If that lookup fails, a second try finds the rows with an id in place and answers them
// as repeats.
bool ReportStore::writePostgres(Writer &w, QSqlDatabase &, std::vector<Pending> &batch,
                                std::vector<Result> &results, QSqlError *error)
{
    // Reports resent while their first copy waits in the same batch are
    // decided against the stored row, like any other repeat.
    QSet<QString> seen;
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const QString &id = batch[i].report.reportId;
        if (id.isEmpty() || !seen.contains(id)) {
            rows.push_back(i);
            if (!id.isEmpty())
                seen.insert(id);
        }
    }
    std::vector<QString> received, ucodes, ids;
    // Turns the reports on their side: one list per section, with one entry per row.
    std::vector<std::vector<qint64>> counts(std::size_t(m_columns.size()));
    for (std::size_t i : rows) {
        const UsageReport &r = batch[i].report;
        received.push_back(batch[i].received.toUTC().toString(Qt::ISODate));
        ucodes.push_back(r.ucode);
        ids.push_back(r.reportId.isEmpty() ? QString() : r.reportId);
        // All arrays need the same length: unnest() fills a short one with NULL, which the NOT
        // NULL columns refuse.
        for (std::size_t s = 0; s < counts.size(); ++s)
            counts[s].push_back(s < r.scores.size() ? r.scores[s] : 0);
    }
    QSqlQuery &q = *w.insert;
    q.addBindValue(textArray(received));
    q.addBindValue(textArray(ucodes));
    q.addBindValue(textArray(ids));
    for (const auto &c : counts)
        q.addBindValue(numberArray(c));
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    QSet<QString> inserted;
    while (q.next())
        inserted.insert(q.value(0).toString());
    q.finish();

    // With A, B, A and both ids new, inserted holds A and B. The first A uses up its entry and
    // stays Stored, B likewise, and the second A finds none and is looked up.
    std::vector<QString> lookup;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const QString &id = batch[i].report.reportId;
        if (id.isEmpty())
            continue;
        if (inserted.contains(id)) {
            inserted.remove(id); // the first of its copies is the stored one
            continue;
        }
        lookup.push_back(id);
        // Provisional: it marks the reports that the last loop compares with their stored rows.
        results[i] = Result::Repeat;
    }
    if (lookup.empty())
        return true;
    QSqlQuery &e = *w.existing;
    e.addBindValue(textArray(lookup));
    // A statement of its own, so it also sees rows that another receiver committed first.
    if (!e.exec()) {
        *error = e.lastError();
        return false;
    }
    QHash<QString, std::pair<QString, std::vector<qint64>>> stored;
    while (e.next()) {
        std::vector<qint64> values;
        for (qsizetype s = 0; s < m_columns.size(); ++s)
            values.push_back(e.value(int(s) + 2).toLongLong());
        stored.insert(e.value(0).toString(), {e.value(1).toString(), values});
    }
    e.finish();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (results[i] != Result::Repeat)
            continue;
        const UsageReport &r = batch[i].report;
        // An id with no stored row counts as different and becomes a Conflict.
        const auto it = stored.constFind(r.reportId);
        const bool same = it != stored.constEnd() && it->first == r.ucode &&
                          it->second == std::vector<qint64>(r.scores.begin(), r.scores.end());
        results[i] = same ? Result::Repeat : Result::Conflict;
    }
    return true;
}

// On SQLite readers share the writer's lane, so open() must have made one. On PostgreSQL each lane
// is made on first use, under the lock so that two callers do not both make it.
DbLane &ReportStore::lane(Lane which)
{
    if (!m_postgres)
        return *m_writers.front()->lane;
    std::lock_guard lock(m_lanesMutex);
    auto &lane = m_lanes[int(which)];
    if (!lane) {
        // Indexed by the value of Lane, so the names must keep that enum's order.
        static const char *roles[] = {"fold", "summary", "export"};
        lane = std::make_unique<DbLane>(m_config, QString::fromLatin1(roles[int(which)]));
        // A failed start is not reported here; the jobs given to the lane check for a null
        // database instead.
        QString ignored;
        lane->start(&ignored, true);
    }
    return *lane;
}

// Returns -1 when the reports could not be counted. The early return keeps lane() from reaching
// for a SQLite writer that does not exist.
qint64 ReportStore::count()
{
    qint64 n = -1;
    if (m_writers.empty() && !m_postgres)
        return n;
    lane(Lane::Summary).run([&n](QSqlDatabase *db) {
        if (!db)
            return;
        if (auto q = runSql(*db, QStringLiteral("SELECT COUNT(*) FROM reports")); q && q->next())
            n = q->value(0).toLongLong();
    });
    return n;
}

bool ReportStore::exportCsv(QIODevice &out, QString *error)
{
    QString why;
    const bool ok = m_viaReceiver.isEmpty()
                        ? exportPieces([&](const QByteArray &piece) {
                              // A short write counts as failure, since the rest of the piece would
                              // be missing from the file.
                              if (out.write(piece) == piece.size())
                                  return true;
                              why = out.errorString();
                              return false;
                          }, &why)
                        : ExportSocket::fetch(m_viaReceiver, out, &why);
    if (!ok && error)
        *error = why;
    return ok;
}

// csv lives outside the loop and carries the position from piece to piece. The sink is called
// outside the lane's job, so a slow reader does not hold up the writers.
bool ReportStore::exportPieces(const std::function<bool(const QByteArray &piece)> &sink, QString *error)
{
    CsvExport csv(m_config.sections);
    DbLane &exporter = lane(Lane::Export);
    for (;;) {
        QByteArray piece;
        bool done = false, ok = false;
        QString why = QStringLiteral("the report database is out of reach");
        // A piece per job: on SQLite, reports are written between them.
        exporter.run([&](QSqlDatabase *db) { ok = db && csv.next(*db, &piece, &done, &why); });
        if (!ok) {
            if (error)
                *error = why;
            return false;
        }
        if (done)
            return true;
        // *error is left alone here: a sink that fails gives its own reason, as the one in
        // exportCsv() does.
        if (!sink(piece))
            return false;
    }
}

} // namespace ardevo
