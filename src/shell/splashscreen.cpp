/*
 * Builds the home screen from its art and wires its controls each time it is shown. Most of them
 * go through one gate that ignores the tap while the About pane is up or the target page is not
 * registered. About instead slides a pane up inside this page, driven by a callback on the host's
 * frame clock, and leaving the page ends the slide and drops the pane.
 */
#include "shell/splashscreen.h"

#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "core/log.h"
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/servicelog.h"
#include "shell/shmain.h"
#include "shell/steppage.h"

namespace ardevo {

ARDEVO_REGISTER_PAGE("splash_screen", new SplashScreen(state));

SplashScreen::SplashScreen(GuideState &state) : Page(QStringLiteral("splash_screen")), m_state(state)
{
    textlayer = m_state.symbols.create(QStringLiteral("splashtxt"));
    if (textlayer) {
        textlayer->setParentItem(this);
        textlayer->setObjectName(QStringLiteral("textlayer"));
    }
}

SplashScreen::~SplashScreen()
{
    // The callback captures this object, so it must not outlive it. m_clock is a QPointer and
    // reads null if the clock went first.
    if (m_tick && m_clock)
        m_clock->remove(m_tick);
}

void SplashScreen::shown()
{
    if (!textlayer)
        return;
    // The same object is shown again after an About slide has faded these two, so both start
    // opaque each time.
    textlayer->setOpacity(1);
    if (QGraphicsObject *label = findNamed(textlayer, QStringLiteral("SSbuttontext")))
        label->setOpacity(1);
    auto arm = [this](const char *name, std::function<void()> fn) {
        if (auto *c = findNamed<Control>(textlayer, QString::fromLatin1(name)))
            c->arm(std::move(fn), Control::Arming::Persistent);
        else
            qCWarning(diag) << "home screen art lacks" << name;
    };
    // The pane is checked here as well as in open, so that a tap open would ignore starts no job.
    arm("btn1", [this] {
        // Troubleshooting from here is a job of its own for the service report.
        if (!m_pane && m_state.serviceLog)
            m_state.serviceLog->startJob();
        open(QStringLiteral("common_one"), true);
    });
    arm("searchbtn", [this] { open(QStringLiteral("searchPage"), false); });
    arm("diagrambtn", [this] { open(QStringLiteral("specialIndex"), false); });
    arm("how2btn", [this] { open(QStringLiteral("HowtoIndex"), false); });
    arm("reportbtn", [this] { open(QStringLiteral("reportList"), false); });
    arm("aboutbtn", [this] { startAboutSlide(); });
    arm("ajustesbtn", [this] { open(QStringLiteral("Ajustes"), false); });
}

void SplashScreen::open(const QString &target, bool showGoto)
{
    if (m_pane)
        return;
    if (!m_state.registry.has(target)) {
        qCInfo(diag) << "page" << target << "is not available yet; the home control does nothing";
        return;
    }
    // A forward move leaves the go-to button as it was and a move home hides it, so it is turned
    // on here.
    if (SHMAIN *h = host(); h && showGoto)
        h->setShown(SHMAIN::Chrome::GoTo, true);
    goTo(target);
}

void SplashScreen::startAboutSlide()
{
    // A second tap while the pane is rising would stack a second pane.
    if (m_pane)
        return;
    SHMAIN *h = host();
    if (!h)
        return;
    Page *page = m_state.registry.create(QStringLiteral("About1"));
    m_pane = qobject_cast<StepPage *>(page);
    if (!m_pane) {
        delete page;
        qCWarning(diag) << "About1 is not available";
        return;
    }
    h->setShown(SHMAIN::Chrome::NavBar, false);
    m_pane->setParentItem(this);
    m_pane->setZValue(5);
    m_pane->setPos(0, 1025);
    FrameClock *clock = h->clock();
    m_clock = clock;
    clock->setRate(30);
    QGraphicsObject *label = textlayer ? findNamed(textlayer, QStringLiteral("SSbuttontext")) : nullptr;
    m_tick = clock->add([this, clock, label] {
        if (!m_pane)
            return;
        const qreal y = m_pane->y();
        // Each tick covers a sixth of the distance left: 1025, then about 854, then 712. It passes
        // below 0.5 on tick 42, with the text layer near 0.29 opacity and the label at zero since
        // about tick 20.
        m_pane->setY(y - y / 6);
        if (textlayer)
            textlayer->setOpacity(textlayer->opacity() - 0.017);
        if (label)
            label->setOpacity(label->opacity() - 0.05);
        if (m_pane->y() < 0.5) {
            clock->remove(m_tick);
            m_tick = 0;
            clock->setRate(FrameClock::restingRate);
        }
    });
}

void SplashScreen::takePaneOut()
{
    if (!m_pane)
        return;
    // m_tick is zero once the slide has finished, and the clock is then left alone.
    if (m_tick && m_clock) {
        m_clock->remove(m_tick);
        m_clock->setRate(FrameClock::restingRate);
    }
    m_tick = 0;
    StepPage *pane = m_pane;
    m_pane = nullptr;
    detachItem(pane);
    pane->deleteLater();
}

} // namespace ardevo
