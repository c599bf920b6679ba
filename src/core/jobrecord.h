#pragma once
#include "core/choices.h"
#include "core/readingnote.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace ardevo {

// One entry of a job, in the order the technician met it.
struct JobStep {
    enum class Kind {
        Step,      // a step page shown going forward
        Back,      // the back button brought this step back
        Consulted, // a pop-up, viewer or video looked at on the way
    };
    int seq = 0;
    QDateTime at;
    Kind kind = Kind::Step;
    QString page;
    QString family;   // the family's title as the nav bar shows it
    QString heading;  // the page's heading as shown
    QString question; // the question its buttons answer, if it asks one
    QString answer;   // the label of the control that led on
};

struct JobReading {
    int step = 0; // seq of the entry on screen when Enter was tapped
    QDateTime at;
    ReadingNote note;
};

// What a job list shows of a job.
struct JobSummary {
    qint64 id = 0;
    QDateTime started;
    HeaterLine heater = HeaterLine::None;
    QString conclusion;
};

// One troubleshooting job, from the home screen's troubleshooting control to
// the next return home.
struct Job {
    qint64 id = 0;
    QDateTime started;
    QDateTime ended; // invalid while it runs, or when the app died during it
    HeaterLine heater = HeaterLine::None;
    std::optional<IgniterType> igniter; // only where the job depended on it
    QString serial;
    QString notes;
    QList<JobStep> steps;
    QList<JobReading> readings;

    // The heading of the last step page reached.
    QString conclusion() const;
    QList<JobReading> readingsOf(int seq) const;
};

// Spanish words for what the report prints.
QString verdictText(ReadingNote::Verdict v);
QString rangeText(const ReadingNote &note);

} // namespace ardevo
