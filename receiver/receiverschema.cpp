/*
 * Brings the report database, SQLite or PostgreSQL, to the layout the receiver needs and checks
 * that it takes writes. ReceiverSchema::migrate() opens a transaction, reads the version, runs the
 * missing steps, adds a column for each section that has none and writes one row before it
 * commits. Its statements go through Migration, which keeps one query and the last error for the
 * length of an attempt. A failure rolls the whole attempt back, and one that DbLane calls
 * retryable starts another with a fresh Migration.
 */
#include "receiverschema.h"

#include "dblane.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ardevo {

namespace {

// Runs statements on a borrowed connection through the single query m_q. Each new statement drops
// the rows of the one before, so results must be read first.
class Migration {
public:
    Migration(QSqlDatabase &db, bool postgres) : m_db(db), m_postgres(postgres), m_q(db) {}

    // On failure m_error takes a copy of the error. A later success does not clear it, so error()
    // is meaningful only right after a false.
    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        m_q.finish();
        bool ok;
        // Statements without values run directly, with no prepare: BEGIN, SET LOCAL and the table
        // changes come this way.
        if (binds.isEmpty()) {
            ok = m_q.exec(sql);
        } else {
            ok = m_q.prepare(sql);
            for (const QVariant &v : binds)
                m_q.addBindValue(v);
            ok = ok && m_q.exec();
        }
        if (!ok)
            m_error = m_q.lastError();
        return ok;
    }

    // The return value says whether the question could be asked; *exists is set only when it
    // could. to_regclass() yields NULL for an unknown name rather than an error, which would abort
    // the PostgreSQL transaction.
    bool tableExists(const QString &name, bool *exists)
    {
        if (!exec(m_postgres ? QStringLiteral("SELECT to_regclass(?) IS NOT NULL")
                             : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                  {name}) ||
            !m_q.next())
            return false;
        *exists = m_q.value(0).toBool();
        m_q.finish();
        return true;
    }

    // Adds to *columns without emptying it. Names are lowered to match ReceiverSchema::column(),
    // and an unknown table gives no names and no error.
    bool columnsOf(const QString &table, QSet<QString> *columns)
    {
        if (m_postgres ? !exec(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                              "WHERE table_schema = current_schema() AND table_name = ?"),
                               {table})
                       : !exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
            return false;
        while (m_q.next())
            columns->insert(m_q.value(0).toString().toLower());
        m_q.finish();
        return true;
    }

    QString key() const
    {
        return m_postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY")
                          : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
    }

    // The steps, each from the version before it.
    bool step(int to)
    {
        // A step does not record its own number; migrate() does that once after the last one. A
        // number without a case returns false with no database error behind it, so raising
        // kVersion needs a new case here.
        switch (to) {
        case 1:
            return exec(QStringLiteral("CREATE TABLE reports (%1, received TEXT NOT NULL, ucode TEXT NOT NULL, "
                                       "report_id TEXT UNIQUE)")
                            .arg(key())) &&
                   exec(QStringLiteral("CREATE TABLE receiver_state (name TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        // The version row starts at 1 because migrate() sets the final number with an UPDATE,
        // which needs a row to change. The old usage tables must go before new ones take the same
        // names. Section columns are left to sections().
        case 2:
            // The kept counts by period and installation give way to counts
            // per hour of the dashboard's zone (built again in the background
            // from the reports, which stay as they are).
            return exec(QStringLiteral("CREATE TABLE receiver_schema (version INTEGER NOT NULL)")) &&
                   exec(QStringLiteral("INSERT INTO receiver_schema (version) VALUES (1)")) &&
                   exec(QStringLiteral("CREATE INDEX IF NOT EXISTS reports_received ON reports (%1)")
                            .arg(m_postgres ? QStringLiteral("received COLLATE \"C\"")
                                            : QStringLiteral("received"))) &&
                   exec(QStringLiteral("DROP TABLE IF EXISTS usage_by_period")) &&
                   exec(QStringLiteral("DROP TABLE IF EXISTS usage_periods")) &&
                   exec(QStringLiteral("DROP TABLE IF EXISTS usage_installations")) &&
                   exec(QStringLiteral("DELETE FROM receiver_state WHERE name LIKE 'summary_%'")) &&
                   // Each hour slot of the zone (UTC seconds of its start), with
                   // its local day and period.
                   exec(QStringLiteral("CREATE TABLE usage_calendar (slot BIGINT PRIMARY KEY, day INTEGER NOT "
                                       "NULL, period INTEGER NOT NULL)")) &&
                   exec(QStringLiteral("CREATE TABLE usage_slots (slot BIGINT PRIMARY KEY, reports BIGINT NOT "
                                       "NULL)")) &&
                   // The installations seen in each piece of a day that lies in
                   // one period, in each period, and ever.
                   exec(QStringLiteral("CREATE TABLE usage_pieces (period INTEGER NOT NULL, day INTEGER NOT "
                                       "NULL, ucode TEXT NOT NULL, PRIMARY KEY (period, day, ucode))")) &&
                   exec(QStringLiteral("CREATE TABLE usage_period_installations (period INTEGER NOT NULL, "
                                       "ucode TEXT NOT NULL, PRIMARY KEY (period, ucode))")) &&
                   // Whole periods, summed once: most summaries read a row a period.
                   exec(QStringLiteral("CREATE TABLE usage_periods (period INTEGER PRIMARY KEY, reports BIGINT "
                                       "NOT NULL, installations BIGINT NOT NULL)")) &&
                   exec(QStringLiteral("CREATE TABLE usage_installations (ucode TEXT PRIMARY KEY)"));
        }
        return false;
    }

    // Adds what is missing and removes nothing, so a section that leaves the catalogue keeps its
    // column and its counts. Rows already there read 0 for a new section. Table and column names
    // cannot be bound and are put into the text.
    bool sections(const SectionCatalogue &catalogue)
    {
        for (const QString &table :
             {QStringLiteral("reports"), QStringLiteral("usage_slots"), QStringLiteral("usage_periods")}) {
            QSet<QString> have;
            if (!columnsOf(table, &have))
                return false;
            for (const QString &col : ReceiverSchema::columns(catalogue))
                if (!have.contains(col) &&
                    !exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 BIGINT NOT NULL DEFAULT 0").arg(table, col)))
                    return false;
        }
        return true;
    }

    QString error() const { return m_error.text(); }
    const QSqlError &lastError() const { return m_error; }
    QSqlQuery &query() { return m_q; }

private:
    QSqlDatabase &m_db;
    bool m_postgres;
    QSqlQuery m_q;
    QSqlError m_error;
};

} // namespace

// Keeps the catalogue's order. ReportStore builds its column lists from this and binds a report's
// scores by position, so the two orders must agree.
QStringList ReceiverSchema::columns(const SectionCatalogue &sections)
{
    QStringList cols;
    for (const Section &s : sections.sections())
        cols << column(s);
    return cols;
}

int ReceiverSchema::version(QSqlDatabase &db, bool postgres, QString *why)
{
    Migration m(db, postgres);
    bool versioned = false, reports = false;
    if (!m.tableExists(QStringLiteral("receiver_schema"), &versioned) ||
        !m.tableExists(QStringLiteral("reports"), &reports)) {
        *why = m.error();
        return -1;
    }
    // The version table only arrives with step 2: reports without it means layout 1, neither table
    // means an empty database.
    if (!versioned)
        return reports ? 1 : 0;
    if (!m.exec(QStringLiteral("SELECT MAX(version) FROM receiver_schema")) || !m.query().next()) {
        *why = m.error();
        return -1;
    }
    return m.query().value(0).toInt();
}

// Makes at most six attempts: a retryable failure starts over while attempt is 0 to 4, and attempt
// 5 is final. A version that cannot be read or is too new returns at once.
bool ReceiverSchema::migrate(QSqlDatabase &db, bool postgres, const SectionCatalogue &sections, QString *why)
{
    for (int attempt = 0;; ++attempt) {
        Migration m(db, postgres);
        // Ends the attempt and says whether to make another. The error is copied before the
        // rollback, and *why is filled even when a retry follows.
        auto failed = [&](const QString &what) {
            const QSqlError error = m.lastError();
            m.query().finish();
            db.rollback();
            *why = QStringLiteral("cannot %1 in the report database: %2").arg(what, error.text());
            return DbLane::isRetryable(error) && attempt < 5;
        };
        // SQLite takes the write lock at once, PostgreSQL the migration's own.
        if (!m.exec(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
            if (failed(QStringLiteral("start the migration")))
                continue;
            return false;
        }
        // SET LOCAL lasts until the transaction ends. Waiting for a lock is cut off after 120
        // seconds, while a long step has no time limit. The advisory lock goes with the commit or
        // rollback, so nothing has to release it.
        if (postgres && (!m.exec(QStringLiteral("SET LOCAL lock_timeout = '120s'")) ||
                         !m.exec(QStringLiteral("SET LOCAL statement_timeout = 0")) ||
                         !m.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrateLock)))) {
            if (failed(QStringLiteral("wait for another receiver's migration")))
                continue;
            return false;
        }
        QString reason;
        // Read only once the lock is held: a receiver that waited here sees the version the other
        // one committed and runs no step.
        const int from = version(db, postgres, &reason);
        if (from < 0) {
            db.rollback();
            *why = QStringLiteral("cannot read the schema version of the report database: %1").arg(reason);
            return false;
        }
        if (from > kVersion) {
            db.rollback();
            *why = QStringLiteral("the report database has schema version %1, newer than this receiver's %2: "
                                  "update the receiver")
                       .arg(from)
                       .arg(kVersion);
            return false;
        }
        bool ok = true;
        // From 0 this runs steps 1 and 2, from 1 only step 2, from 2 none, and then the UPDATE is
        // skipped too.
        for (int to = from + 1; ok && to <= kVersion; ++to)
            ok = m.step(to);
        ok = ok && (from == kVersion ||
                    m.exec(QStringLiteral("UPDATE receiver_schema SET version = ?"), {kVersion}));
        if (!ok) {
            if (failed(QStringLiteral("migrate the schema")))
                continue;
            return false;
        }
        // Runs even when the version is current, since the catalogue can gain sections without a
        // new schema version.
        if (!m.sections(sections)) {
            if (failed(QStringLiteral("add the catalogue's sections")))
                continue;
            return false;
        }
        // A store that only reads would take every report and answer 500
        // for ever: find out now, with a real write that any number of
        // receivers may make at once.
        if (!m.exec(QStringLiteral("INSERT INTO receiver_state (name, value) VALUES ('opened', ?) "
                                   "ON CONFLICT (name) DO UPDATE SET value = excluded.value"),
                    {QDateTime::currentDateTimeUtc().toString(Qt::ISODate)})) {
            if (failed(QStringLiteral("write")))
                continue;
            return false;
        }
        m.query().finish();
        // A failed commit leaves its error in the connection and not in m, so it is handled here
        // rather than by failed().
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            db.rollback();
            *why = QStringLiteral("cannot write to the report database: %1").arg(error.text());
            if (DbLane::isRetryable(error) && attempt < 5)
                continue;
            return false;
        }
        return true;
    }
}

} // namespace ardevo
