#include "procedures/entergate.h"

namespace ardevo {

EnterGate::EnterGate(EnterPolicy policy, bool focusGainHides, bool tapEndsFocusWatch)
    : m_policy(policy), m_focusGainHides(focusGainHides), m_tapEndsFocusWatch(tapEndsFocusWatch),
      // Offered on focus loss: hidden once, when the page is made, and from
      // then on only the field's focus changes it.
      m_visible(policy != EnterPolicy::OnFocusLoss && policy != EnterPolicy::AfterTwoCharacters)
{}

void EnterGate::shown()
{
    switch (m_policy) {
    case EnterPolicy::AfterTwoCharacters:
        m_visible = false;
        m_armed = true;
        break;
    case EnterPolicy::Always:
    case EnterPolicy::AlwaysOnce:
        m_visible = true;
        m_armed = true;
        break;
    case EnterPolicy::OnFocusLoss:
        // A new field is watched again; an offer left standing stays.
        m_watchFocus = true;
        break;
    }
}

void EnterGate::left()
{
    m_watchFocus = false;
    if (m_policy == EnterPolicy::AfterTwoCharacters || m_policy == EnterPolicy::Always)
        m_armed = false;
}

void EnterGate::textChanged(int length)
{
    // Once offered it stays offered, even when the text gets shorter again.
    if (m_policy == EnterPolicy::AfterTwoCharacters && length > 1)
        m_visible = true;
}

void EnterGate::focusLost()
{
    if (m_policy != EnterPolicy::OnFocusLoss || !m_watchFocus)
        return;
    m_visible = true;
    m_armed = true;
}

void EnterGate::focusGained()
{
    if (m_policy == EnterPolicy::OnFocusLoss && m_watchFocus && m_focusGainHides)
        m_visible = false;
}

bool EnterGate::tapped()
{
    if (!m_armed || !m_visible)
        return false;
    switch (m_policy) {
    case EnterPolicy::AfterTwoCharacters:
    case EnterPolicy::Always: break;
    case EnterPolicy::AlwaysOnce: m_armed = false; break;
    case EnterPolicy::OnFocusLoss:
        m_armed = false;
        m_visible = false;
        if (m_tapEndsFocusWatch)
            m_watchFocus = false;
        break;
    }
    return true;
}

} // namespace ardevo
