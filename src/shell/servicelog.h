#pragma once
#include <QString>
#include <optional>

namespace ardevo {

// One reading accepted with Enter, as the page judged it.
struct ReadingNote {
    enum class Verdict { InRange, OutOfRange, NotANumber };
    QString page;
    QString text; // as typed
    QString unit;
    std::optional<double> low, high; // the expected range, where the page has one
    Verdict verdict = Verdict::InRange;
    // What the page worked out from the reading (the thermistor's resistance window).
    QString workedOut;
};

// What the service report needs to hear from pages beyond what the host
// shows: the start of a job and the readings taken. Null when no report is
// kept (tests that build pages alone).
class ServiceLog {
public:
    virtual ~ServiceLog() = default;
    // The technician starts troubleshooting from the home screen.
    virtual void startJob() = 0;
    virtual void reading(const ReadingNote &note) = 0;
    // A page laid its overlay page over itself, which the host does not see.
    virtual void overlaid(const QString &overlayPage) = 0;
};

} // namespace ardevo
