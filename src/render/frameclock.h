#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

namespace ardevo {

// The window's per-frame tick. Animations register a handler and remove it when
// they end; the rate is one shared setting that animations raise and lower.
// In manual mode nothing ticks until advance() is called, so tests never sleep.
class FrameClock : public QObject {
    Q_OBJECT
public:
    enum class Mode { Real, Manual };
    static constexpr int restingRate = 12;

    explicit FrameClock(Mode mode, QObject *parent = nullptr);

    int rate() const { return m_rate; }
    void setRate(int perSecond);

    using Handler = std::function<void()>;
    // Returns a handle for remove(); handlers run in the order they were added.
    int add(Handler handler);
    void remove(int handle);
    int handlerCount() const { return int(m_handlers.size()); }

    // Stepped by hand (scripts, tests) or by the real timer.
    Mode mode() const { return m_mode; }
    // Runs n ticks at once (manual mode; also works in real mode for tools).
    void advance(int n = 1);

signals:
    void rateChanged(int perSecond);

private:
    void tick();
    void updateTimer();

    Mode m_mode;
    int m_rate = restingRate;
    int m_next = 1;
    std::map<int, Handler> m_handlers;
    QTimer m_timer;
};

} // namespace ardevo
