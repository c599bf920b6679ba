// The bolt tightening sequence: the drawing itself is the page, with no
// panels and no controls; the technician leaves it with back.
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/page.h"

namespace ardevo {

namespace {

class Boltseq : public Page {
public:
    explicit Boltseq(GuideState &state) : Page(QStringLiteral("Boltseq"))
    {
        if (QGraphicsObject *art = state.symbols.create(QStringLiteral("Boltseq"))) {
            art->setParentItem(this);
            art->setPos(0, 0);
        }
    }
};

} // namespace

ARDEVO_REGISTER_PAGE("Boltseq", new Boltseq(state));

} // namespace ardevo
