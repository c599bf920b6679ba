// The About chain: the pane that slides over the home screen and the two
// pages behind it.
#include "render/control.h"
#include "render/display.h"
#include "shell/guidestate.h"
#include "shell/shmain.h"
#include "shell/steppage.h"

namespace ardevo {

namespace {

class About1 : public StepPage {
public:
    explicit About1(GuideState &state) : StepPage(state, QStringLiteral("About1")) {}

protected:
    void onControl(const QString &control, const QString &target) override
    {
        Q_UNUSED(control);
        SHMAIN *h = host();
        // A target with no registered page stops here, before the bars are changed, so such a
        // control leaves the screen as it was.
        if (!h || !state().registry.has(target))
            return;
        h->setShown(SHMAIN::Chrome::GoTo, true);
        h->setShown(SHMAIN::Chrome::NavBar, true);
        // The home screen leaves the slot and takes this pane out with it.
        goTo(target);
    }
};

// A page with two pop-ups, hidden at first: either answer opens the first, and a control there
// opens the second. A child that cannot be found is passed over.
class About2 : public StepPage {
public:
    explicit About2(GuideState &state) : StepPage(state, QStringLiteral("About2"))
    {
        if (QGraphicsObject *p = child(QStringLiteral("popup")))
            p->hide();
        if (QGraphicsObject *p = child(QStringLiteral("popup2")))
            p->hide();
        // Both answers do the same thing: which of them was pressed is not kept.
        for (const char *answer : {"yesbtn", "nobtn"}) {
            if (Control *c = control(QString::fromLatin1(answer)))
                c->arm([this] { openPopup(); }, Control::Arming::Persistent);
        }
    }

protected:
    void onControl(const QString &control, const QString &target) override
    {
        Q_UNUSED(control);
        goTo(target);
        // So that back shows the page without its pop-ups.
        if (QGraphicsObject *p = child(QStringLiteral("popup")))
            p->hide();
        if (QGraphicsObject *p = child(QStringLiteral("popup2")))
            p->hide();
    }

private:
    void openPopup()
    {
        QGraphicsObject *popup = child(QStringLiteral("popup"));
        if (!popup)
            return;
        popup->show();
        // The close control is armed at each opening. Its handler holds the pop-up itself, so
        // nothing is looked up when it fires.
        if (Control *x = control(QStringLiteral("xout")))
            x->arm([popup] { popup->hide(); });
        if (Control *more = control(QStringLiteral("tap1btn")))
            more->arm([this] { openSecond(); }, Control::Arming::Persistent);
    }

    void openSecond()
    {
        QGraphicsObject *popup2 = child(QStringLiteral("popup2"));
        if (!popup2)
            return;
        // The first pop-up is not hidden here, so closing the second uncovers it again.
        popup2->show();
        if (Control *x = control(QStringLiteral("xout2")))
            x->arm([popup2] { popup2->hide(); });
    }
};

} // namespace

ARDEVO_REGISTER_PAGE("About1", new About1(state));
ARDEVO_REGISTER_PAGE("About2", new About2(state));
// The constructor, onControl and both openings skip a missing child in silence; these are the
// names they look up.
ARDEVO_EXPECT_CHILDREN("About2", "yesbtn", "nobtn", "popup", "xout", "tap1btn", "popup2", "xout2");

} // namespace ardevo
