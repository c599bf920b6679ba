#pragma once
#include "dblane.h"
#include "receiverconfig.h"
#include "reportvalidator.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;

namespace ardevo {

class ExportSocket;

// The accepted reports, in SQLite (WAL) by default or PostgreSQL when
// configured. Writer lanes own their connections (several on PostgreSQL,
// one on SQLite): no client waits on the disk or on a lock, reports that
// arrive together share one transaction (one statement on PostgreSQL), and
// each is answered only once its transaction is committed. A writer that
// finds its connection broken opens a fresh one at once and writes again;
// while the database stays out of reach reports are answered Unavailable.
// Every value reaches SQL as a bound parameter.
//
// The other work on the database (the dashboard's fold and summaries, the
// CSV export) runs on lanes of its own on PostgreSQL. On SQLite it shares
// the writer's one connection, in short pieces between batches of reports:
// the receiver holds the file alone (see DbLane).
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
    enum class Lane { Fold, Summary, Export };
    // An export-only store (--export-csv) reads a SQLite file that a running
    // receiver holds through that receiver (see ExportSocket).
    enum class Use { Serve, Export };

    explicit ReportStore(const ReceiverConfig &config, Use use = Use::Serve);
    ~ReportStore();
    ReportStore(const ReportStore &) = delete;
    ReportStore &operator=(const ReportStore &) = delete;

    // Opens the database, migrates its schema and proves that it can be
    // written; false with a message that says what to fix otherwise.
    bool open(QString *error);

    // From any thread; done is called once, on a writer or, when the store
    // is overloaded or stopped, at once on the calling thread.
    void submit(const UsageReport &report, const QDateTime &receivedUtc, Done done);

    // Seconds a sender should wait while the store is Unavailable.
    int retryAfterSecs() const;
    bool available() const;

    // The lane for other work (the writer's on SQLite); made on first use.
    DbLane &lane(Lane which);
    // Called on a writer after each batch it committed.
    void setOnWritten(std::function<void()> onWritten);

    const ReceiverConfig &config() const { return m_config; }
    bool postgres() const { return m_postgres; }

    qint64 count();
    // The whole export, piece by piece on the export lane.
    bool exportCsv(QIODevice &out, QString *error);
    bool exportPieces(const std::function<bool(const QByteArray &piece)> &sink, QString *error);

private:
    struct Pending {
        UsageReport report;
        QDateTime received;
        Done done;
    };
    struct Writer;

    bool prepare(Writer &w, QSqlDatabase &db, QString *why);
    void work(Writer &w);
    bool writeBatch(Writer &w, QSqlDatabase &db, std::vector<Pending> &batch, std::vector<Result> &results,
                    QSqlError *error);
    bool writeSqlite(Writer &w, std::vector<Pending> &batch, std::vector<Result> &results, QSqlError *error);
    bool writePostgres(Writer &w, QSqlDatabase &db, std::vector<Pending> &batch, std::vector<Result> &results,
                       QSqlError *error);
    bool queued() const;

    ReceiverConfig m_config;
    Use m_use;
    bool m_postgres = false;
    QString m_viaReceiver; // the running receiver's export socket
    QStringList m_columns;

    mutable std::mutex m_mutex;
    std::deque<Pending> m_queue;
    bool m_stopping = false;
    std::function<void()> m_onWritten;

    std::vector<std::unique_ptr<Writer>> m_writers;
    std::atomic<std::size_t> m_nextWriter{0};
    std::mutex m_lanesMutex;
    std::unique_ptr<DbLane> m_lanes[3];
    std::unique_ptr<ExportSocket> m_socket;
};

} // namespace ardevo
