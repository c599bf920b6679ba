// The step pages that send the technician to the heat-exchanger chart. All
// show the go-to button whenever they are on screen (their rows say so);
// they differ in what the chart may cover and when the chrome goes.
#include "shell/guidestate.h"
#include "shell/shmain.h"
#include "shell/steppage.h"

namespace ardevo {

namespace {

class ChartLink : public StepPage {
public:
    enum class Covers { Content, WholeScreen };
    // Clearing first keeps the chrome from showing over the chart for the
    // moment it comes up; clearing after leaves the chrome alone when the
    // chart cannot be opened.
    enum class Clears { BeforeOpening, OnceOpen };

    ChartLink(GuideState &state, const QString &name, Covers covers, Clears clears)
        : StepPage(state, name), m_covers(covers), m_clears(clears)
    {}

protected:
    void onControl(const QString &control, const QString &target) override
    {
        Q_UNUSED(control);
        SHMAIN *h = host();
        if (!h)
            return;
        if (m_clears == Clears::OnceOpen) {
            if (goTo(target))
                clear(h);
            return;
        }
        // Until the chart exists the control does nothing, and takes nothing away.
        if (state().registry.has(target))
            clear(h);
        goTo(target);
    }

private:
    void clear(SHMAIN *h) const
    {
        if (m_covers == Covers::WholeScreen)
            h->setShown(SHMAIN::Chrome::NavBar, false);
        h->setShown(SHMAIN::Chrome::GoTo, false);
    }

    Covers m_covers;
    Clears m_clears;
};

} // namespace

// The chart opens under the nav bar, which stays; only the go-to button goes.
ARDEVO_REGISTER_PAGE("AFS1_eleven",
                     new ChartLink(state, QStringLiteral("AFS1_eleven"), ChartLink::Covers::Content,
                                   ChartLink::Clears::BeforeOpening));
// The chart takes the whole screen; the chart brings the nav bar back when it closes.
ARDEVO_REGISTER_PAGE("AFS4_six", new ChartLink(state, QStringLiteral("AFS4_six"),
                                               ChartLink::Covers::WholeScreen, ChartLink::Clears::OnceOpen));
ARDEVO_REGISTER_PAGE("HLS7_eight",
                     new ChartLink(state, QStringLiteral("HLS7_eight"), ChartLink::Covers::WholeScreen,
                                   ChartLink::Clears::BeforeOpening));

} // namespace ardevo
