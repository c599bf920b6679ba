/*
 * Judges a reading while it is being typed, by the live test its page's setup names. Call shown()
 * whenever a field appears, then keyReleased() for each key, since the judged length is carried
 * from key to key.
 */
#include "core/livecheck.h"

#include "core/readingvalue.h"

namespace ardevo {

// Only a reference is kept, so the setup must outlive this object.
LiveCheck::LiveCheck(const ReadingSetup &rules) : m_setup(rules) {}

void LiveCheck::shown()
{
    numChars = 0;
    numCharLimit = 0;
}

LiveFeedback LiveCheck::keyReleased(int keyCode, const QString &text)
{
    LiveFeedback f;
    switch (m_setup.live) {
    case LiveTest::None: break;
    case LiveTest::FirstKey: {
        if (numCharLimit == 0) {
            // The first key only decides; it is not judged itself.
            numCharLimit = keyCode == keypadZero ? 3 : 2;
            break;
        }
        // With a limit of 2, "45" is judged at its second character; a longer text sets nothing,
        // so the last verdict stays on the page.
        numChars = int(text.size());
        if (numChars == numCharLimit) {
            const bool low = m_setup.range.flags(readingValue(text));
            f.red = low;
            f.frame = low;
            f.message = low ? m_setup.liveWarning : QString();
        }
        // An empty message is still a set value: it clears the old warning, where an unset one
        // would leave it.
        if (numChars < 2) {
            f.frame = false;
            f.message = QString();
            f.red = false;
        }
        break;
    }
    case LiveTest::ThreeCharacters:
        numChars = int(text.size());
        if (numChars < 3) {
            f.message = QString();
            f.red = false;
        } else if (numChars == 3) {
            const bool out = m_setup.range.flags(readingValue(text));
            f.red = out;
            f.message = out ? m_setup.liveWarning : QString();
        }
        break;
    }
    return f;
}

} // namespace ardevo
