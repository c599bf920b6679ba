#pragma once
#include "core/readingnote.h"

namespace ardevo {

// What the service report needs to hear from pages beyond what the host
// shows: the start of a job and the readings taken. Null when no report is
// kept (tests that build pages alone).
class ServiceLog {
public:
    virtual ~ServiceLog() = default;
    // The technician starts troubleshooting from the home screen.
    virtual void startJob() = 0;
    // A step opened from outside a diagnosis (a search result): the job
    // running goes on, or one starts.
    virtual void joinJob() = 0;
    virtual void reading(const ReadingNote &note) = 0;
    // A page laid its overlay page over itself, which the host does not see.
    virtual void overlaid(const QString &overlayPage) = 0;
};

} // namespace ardevo
