#pragma once
#include "core/jobrecord.h"
#include "shell/servicelog.h"
#include "shell/shmain.h"

#include <QObject>

namespace ardevo {

class GuideState;
class Page;
class JobStore;
class TimeSource;

// Writes the job record: listens to the host's moves and the pages' readings
// while a job runs, and writes each entry to the store as it happens.
class JobRecorder : public QObject, public ServiceLog {
    Q_OBJECT
public:
    JobRecorder(GuideState &state, SHMAIN *host, JobStore &store, const TimeSource &time,
                QObject *parent = nullptr);
    ~JobRecorder() override;

    void startJob() override;
    void reading(const ReadingNote &note) override;
    void overlaid(const QString &overlayPage) override;
    // The job ends at the next return home, or here when the app quits.
    void endJob();

    bool isRecording() const { return m_job != 0; }
    JobStore &store() const { return m_store; }

    // The job the report page shows; the job list chooses it.
    void setOpenJob(qint64 id) { m_openJob = id; }
    qint64 openJob() const { return m_openJob; }
    // Where "Guardar PDF" writes.
    void setDocumentsFolder(const QString &dir) { m_documents = dir; }
    QString documentsFolder() const;

    // The heading and question of a page as its words show them.
    static QPair<QString, QString> wordsOf(const GuideState &state, const QString &page);

private:
    void moved(Page *now, Page *left, SHMAIN::Move how);
    bool isConsulted(const QString &page) const;
    QString answerFrom(Page *left) const;
    void record(const QString &page, JobStep::Kind kind, const QString &openedBy);
    void noteChoices();

    GuideState &m_state;
    SHMAIN *m_host;
    JobStore &m_store;
    const TimeSource &m_time;
    qint64 m_job = 0;
    int m_seq = 0;
    // The entry that stands for each page of the history, the one on screen last.
    QList<int> m_shown;
    QString m_heater, m_igniter, m_igniterAtStart;
    bool m_igniterMatters = false;
    qint64 m_openJob = 0;
    QString m_documents;
};

} // namespace ardevo
