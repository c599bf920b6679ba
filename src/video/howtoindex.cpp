// The list of how-to lessons opened from the home screen. Its controls stay
// armed for the page's whole life; each hides the home button, which the
// host shows again when it comes back from the video.
#include "platform/control.h"
#include "platform/display.h"
#include "core/log.h"
#include "platform/symbollibrary.h"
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
        static const std::pair<const char *, const char *> lessons[] = {
            {"voltbtn", "video_voltage"},      {"contbtn", "video_continuity"},
            {"resistbtn", "video_resistance"}, {"manom1btn", "video_manometer1"},
            {"manom2btn", "video_manometer2"},
        };
        for (const auto &[control, page] : lessons) {
            auto *c = qobject_cast<Control *>(findNamed(textlayer, QString::fromLatin1(control)));
            if (!c) {
                qCWarning(diag) << "how-to index art lacks" << control;
                continue;
            }
            const QString target = QString::fromLatin1(page);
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

ARDEVO_REGISTER_PAGE("HowtoIndex", new HowtoIndex(state));
ARDEVO_EXPECT_CHILDREN("HowtoIndex", QStringLiteral("voltbtn"), QStringLiteral("contbtn"),
                       QStringLiteral("resistbtn"), QStringLiteral("manom1btn"), QStringLiteral("manom2btn"));

} // namespace ardevo
