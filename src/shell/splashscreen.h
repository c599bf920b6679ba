#pragma once
#include "shell/page.h"

#include <QPointer>

namespace ardevo {

class FrameClock;
class GuideState;
class StepPage;

// The home screen: one object for the whole run, shown at start and after
// every return home. Its About control slides the first About page up over it.
class SplashScreen : public Page {
    Q_OBJECT
public:
    explicit SplashScreen(GuideState &state);
    ~SplashScreen() override;

    QGraphicsObject *textlayer = nullptr;
    // The About pane while it is inside the home screen.
    StepPage *pane() const { return m_pane; }

protected:
    void shown() override;
    // The pane never outlives the home screen's showing.
    void left() override { takePaneOut(); }

private:
    void open(const QString &target, bool showGoto);
    void startAboutSlide();
    void takePaneOut();

    GuideState &m_state;
    StepPage *m_pane = nullptr;
    // The clock of the host the slide runs in, while it runs.
    QPointer<FrameClock> m_clock;
    int m_tick = 0;
};

} // namespace ardevo
