#pragma once
#include "shell/route.h"

#include <QString>

namespace ardevo {

class Page;

// Why the navigator moved.
struct Cause {
    enum class Kind {
        Control,      // a control of the page that was on screen; its name and label say which
        Reading,      // what a reading page's rules made of the reading Enter judged
        IndexJump,    // a step of the step index
        Back,         // the nav bar's back control (or its key)
        Home,         // the nav bar's home control (or its key)
        ViewerClosed, // a viewer's own close control
        VideoEnded,   // a video page's video reached its end
        Search,       // the search control, or one of its results
        Named,        // a page opened by name from outside the pages (start-up, a script)
    };
    Kind kind = Kind::Named;
    QString control; // Control: the control's instance name
    QString label;   // Control: what the control says, as a screen reader reads it

    static Cause pressed(const QString &control, const QString &label)
    {
        return {Kind::Control, control, label};
    }
    static Cause of(Kind kind) { return {kind, {}, {}}; }
};

// One move of the navigator, reported once, after the history holds it.
struct Move {
    enum class Kind { Forward, Back, Home };
    Kind kind = Kind::Forward;
    Page *now = nullptr;  // the page on screen from now on
    Page *left = nullptr; // the page on screen before; it may be discarded right after the report
    Route route;          // the route of `now`
    Cause cause;
};

} // namespace ardevo
