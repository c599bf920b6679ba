#pragma once
#include "core/readingsetup.h"

namespace ardevo {

// Whether a reading page's Enter control is on offer, by the page's policy.
// The page mirrors visible() and armed() onto its control after each event.
class EnterGate {
public:
    EnterGate(EnterPolicy policy, bool focusGainHides = false, bool tapEndsFocusWatch = false);

    bool visible() const { return m_visible; }
    bool armed() const { return m_armed; }

    // The page is put on screen with a new, empty field.
    void shown();
    // The page is taken off screen; whatever is on offer stays so for its return.
    void left();
    void textChanged(int length);
    void focusLost();
    void focusGained();
    // A tap on the control; true when the test is to run.
    bool tapped();

private:
    EnterPolicy m_policy;
    bool m_focusGainHides;
    bool m_tapEndsFocusWatch;
    bool m_visible;
    bool m_armed = false;
    bool m_watchFocus = false;
};

} // namespace ardevo
