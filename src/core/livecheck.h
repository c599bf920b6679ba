#pragma once
#include "core/readingsetup.h"

#include <optional>

namespace ardevo {

// What a key release changes on the page. Unset parts stay as they are.
struct LiveFeedback {
    std::optional<bool> red;   // field text red (flagged) or blue
    std::optional<bool> frame; // red frame around the field shown or hidden
    std::optional<QString> message;
    bool changesSomething() const { return red || frame || message; }
};

// The warnings a reading page gives while the technician types, before Enter.
// They only colour and warn; Enter is never blocked by them.
class LiveCheck {
public:
    explicit LiveCheck(const ReadingSetup &rules);

    // A new field: the first key decides the judged length again.
    void shown();
    // After each key release, with the field's text as it now stands.
    LiveFeedback keyReleased(int keyCode, const QString &text);

    int numChars = 0;
    // The length at which the reading is judged; 0 until the first key decides it.
    int numCharLimit = 0;

    // The keypad's zero: a reading written "0.5" needs its third character.
    static constexpr int keypadZero = 96;

private:
    const ReadingSetup &m_setup;
};

} // namespace ardevo
