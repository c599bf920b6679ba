// The two air flow switch end pages that send the technician to the
// heat-exchanger chart. Both show the go-to button whenever they are on
// screen (their rows say so); they differ in what the chart may cover.
#include "shell/guidestate.h"
#include "shell/shmain.h"
#include "shell/steppage.h"

#include "platform/symbollibrary.h"

namespace ardevo {

namespace {

// The chart opens under the nav bar, which stays; only the go-to button goes.
class AFS1_eleven : public StepPage {
public:
    explicit AFS1_eleven(GuideState &state) : StepPage(state, QStringLiteral("AFS1_eleven")) {}

protected:
    void onControl(const QString &control, const QString &target) override
    {
        Q_UNUSED(control);
        // Until the chart exists the control does nothing, and takes nothing away.
        SHMAIN *h = host();
        if (state().registry.has(target) && h)
            h->setShown(SHMAIN::Chrome::GoTo, false);
        goTo(target);
    }
};

// The chart takes the whole screen: go-to button and nav bar go once it is
// up; the chart brings the nav bar back when it closes.
class AFS4_six : public StepPage {
public:
    explicit AFS4_six(GuideState &state) : StepPage(state, QStringLiteral("AFS4_six")) {}

protected:
    void onControl(const QString &control, const QString &target) override
    {
        Q_UNUSED(control);
        SHMAIN *h = host();
        if (!h || !goTo(target))
            return;
        h->setShown(SHMAIN::Chrome::GoTo, false);
        h->setShown(SHMAIN::Chrome::NavBar, false);
    }
};

} // namespace

ARDEVO_REGISTER_PAGE("AFS1_eleven", new AFS1_eleven(state));
ARDEVO_REGISTER_PAGE("AFS4_six", new AFS4_six(state));

} // namespace ardevo
