// The list of how-to lessons opened from the home screen: a button for each
// lesson the catalogue opens from here. Its controls stay armed for the
// page's whole life; each hides the home button, which the host shows again
// when it comes back from the video.
#include "core/log.h"
#include "render/control.h"
#include "render/display.h"
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

namespace ardevo {

namespace {

class HowtoIndex : public Page {
public:
    explicit HowtoIndex(GuideState &state) : Page(QStringLiteral("HowtoIndex"))
    {
        textlayer = state.symbols.create(QStringLiteral("How2indextxt"));
        if (!textlayer)
            return;
        textlayer->setParentItem(this);
        for (const Lesson &lesson : state.catalogues.lessons.lessons()) {
            if (lesson.menu != name())
                continue;
            auto *c = findNamed<Control>(textlayer, lesson.button);
            if (!c) {
                qCWarning(diag) << "how-to index art lacks" << lesson.button;
                continue;
            }
            const QString target = lesson.page;
            c->arm(
                [this, target] {
                    if (SHMAIN *h = host())
                        h->setShown(SHMAIN::Chrome::Home, false);
                    goTo(target);
                },
                Control::Arming::Persistent);
        }
    }

    QGraphicsObject *textlayer = nullptr;
};

} // namespace

// Its buttons are the lessons' openers (catalogues/lessons.json); the
// validation checks that the art has each.
ARDEVO_REGISTER_PAGE("HowtoIndex", new HowtoIndex(state));

} // namespace ardevo
