/*
 * Decides what Enter does with a typed reading: prompt, flag or accept.
 */
#include "core/readingsetup.h"

#include "core/readingvalue.h"

namespace ardevo {

ReadingVerdict judge(const ReadingSetup &rules, const QString &text, IgniterType ignitor)
{
    ReadingVerdict v;
    // Without a prompt text, an empty field goes on to be judged as 0, the value readingValue()
    // gives it.
    if (!rules.emptyPrompt.isEmpty() && text.isEmpty()) {
        v.kind = ReadingVerdict::Kind::Prompt;
        return v;
    }
    v.value = readingValue(text);
    v.kind = rules.rangeFor(ignitor).flags(v.value) ? ReadingVerdict::Kind::Flagged
                                                    : ReadingVerdict::Kind::Accepted;
    return v;
}

} // namespace ardevo
