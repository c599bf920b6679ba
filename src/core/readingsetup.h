#pragma once
#include "core/contentmodel.h"

#include <QList>
#include <QString>

namespace ardevo {

// The result of Enter on a text.
struct ReadingVerdict {
    enum class Kind { Prompt, Flagged, Accepted };
    Kind kind = Kind::Accepted;
    double value = 0;
};

// What Enter decides for the text in the field; `ignitor` is the igniter
// type in force, which only pages with a spiral range look at.
ReadingVerdict judge(const ReadingSetup &rules, const QString &text, IgniterType ignitor = IgniterType::Flat);

} // namespace ardevo
