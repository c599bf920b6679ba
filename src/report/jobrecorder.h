#pragma once
#include "core/jobrecord.h"
#include "shell/move.h"
#include "shell/servicelog.h"

#include <QObject>

namespace ardevo {

class GuideState;
class JobStore;
class Navigator;
class TimeSource;

// Writes the job record: listens to the navigator's moves and the pages'
// readings while a job runs, and writes each entry to the store as it
// happens. A step's answer is what the move that left it says of its cause:
// the label of the control pressed on it, however it was pressed.
class JobRecorder : public QObject, public ServiceLog {
    Q_OBJECT
public:
    JobRecorder(GuideState &state, Navigator &navigator, JobStore &store, const TimeSource &time,
                QObject *parent = nullptr);
    ~JobRecorder() override;

    void startJob() override;
    void joinJob() override;
    void reading(const ReadingNote &note) override;
    void overlaid(const QString &overlayPage) override;
    // The job ends at the next return home, or here when the app quits.
    void endJob();

    // The heading and question of a page as its words show them.
    static QPair<QString, QString> wordsOf(const GuideState &state, const QString &page);

private:
    void moved(const Move &move);
    bool isConsulted(const QString &page) const;
    void record(const QString &page, JobStep::Kind kind, const QString &openedBy);
    void noteChoices();

    GuideState &m_state;
    JobStore &m_store;
    const TimeSource &m_time;
    qint64 m_job = 0;
    int m_seq = 0;
    // The entry that stands for each page of the history, the one on screen last.
    QList<int> m_shown;
    HeaterLine m_heater = HeaterLine::None;
    std::optional<IgniterType> m_igniter;
    IgniterType m_igniterAtStart = IgniterType::Flat;
    bool m_igniterMatters = false;
};

} // namespace ardevo
