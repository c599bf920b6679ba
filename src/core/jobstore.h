#pragma once
#include "core/jobrecord.h"
#include "core/storefile.h"

#include <QObject>
#include <QThread>
#include <optional>

namespace ardevo {

class JobWorker;

// The jobs kept on the device: SQLite in a file of its own. Every write is
// one transaction on a worker thread, so no disk sync runs while the
// technician taps; reads wait for the writes queued before them. The
// newest `keep` jobs stay; older ones are dropped oldest first. The file
// carries its schema version and heals as the usage store's does
// (core/storefile.h): a damaged file is moved aside and the jobs that could
// be read go on in a fresh one; when nothing can be written the jobs are
// kept in memory for the run, and keeping() says so.
class JobStore {
public:
    static constexpr int keep = 200;

    // ":memory:" keeps nothing beyond the store's life (the tour).
    explicit JobStore(const QString &path);
    ~JobStore();
    JobStore(const JobStore &) = delete;
    JobStore &operator=(const JobStore &) = delete;

    // The schema of reports.sqlite, and its version now.
    static const StoreSchema &schema();

    QString path() const { return m_path; }
    Keeping keeping() const;

    // Writes, in order, each its own transaction.
    qint64 startJob(const QDateTime &at, HeaterLine heater, std::optional<IgniterType> igniter = {});
    void addStep(qint64 job, const JobStep &step);
    void setAnswer(qint64 job, int seq, const QString &answer);
    void addReading(qint64 job, const JobReading &reading);
    void setChoices(qint64 job, HeaterLine heater, std::optional<IgniterType> igniter);
    void endJob(qint64 job, const QDateTime &at);
    void setSerialAndNotes(qint64 job, const QString &serial, const QString &notes);

    // Reads.
    QList<JobSummary> jobs() const; // newest first
    std::optional<Job> job(qint64 id) const;
    // The n-th newest job, 1 being the newest.
    std::optional<Job> newest(int n) const;

    // Returns once every write queued so far is on disk.
    void flush() const;

private:
    void waitOpened() const;

    QString m_path;
    // Written on the store's thread by the opening, read after waitOpened().
    Keeping m_keeping = Keeping::InMemory;
    qint64 m_nextId = 1;
    mutable bool m_opened = false;
    QThread m_thread;
    JobWorker *m_worker = nullptr;
};

} // namespace ardevo
