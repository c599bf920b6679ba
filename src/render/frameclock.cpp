#include "render/frameclock.h"

#include <vector>

namespace ardevo {

FrameClock::FrameClock(Mode mode, QObject *parent) : QObject(parent), m_mode(mode)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::tick);
}

void FrameClock::setRate(int perSecond)
{
    if (perSecond <= 0 || perSecond == m_rate)
        return;
    m_rate = perSecond;
    if (m_timer.isActive())
        m_timer.setInterval(1000 / m_rate);
    emit rateChanged(m_rate);
}

int FrameClock::add(Handler handler)
{
    const int handle = m_next++;
    m_handlers.emplace(handle, std::move(handler));
    updateTimer();
    return handle;
}

void FrameClock::remove(int handle)
{
    m_handlers.erase(handle);
    updateTimer();
}

void FrameClock::advance(int n)
{
    for (int i = 0; i < n; ++i)
        tick();
}

void FrameClock::tick()
{
    // A handler may remove itself or others, or add new ones, while we run.
    std::vector<int> handles;
    handles.reserve(m_handlers.size());
    for (const auto &entry : m_handlers)
        handles.push_back(entry.first);
    for (int handle : handles) {
        auto it = m_handlers.find(handle);
        if (it == m_handlers.end())
            continue;
        Handler copy = it->second;
        copy();
    }
}

void FrameClock::updateTimer()
{
    // The timer only runs while something animates, so an idle guide costs nothing.
    if (m_mode != Mode::Real)
        return;
    if (m_handlers.empty())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start(1000 / m_rate);
}

} // namespace ardevo
