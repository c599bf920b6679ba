/*
 * Builds two pages around the same pair of igniter pictures, which placeIgniters lays out in a
 * slot of the page's words. On the choice page each showing clears the marks and arms both
 * pictures, and a tap stores the type and moves the mark. On the replace page the pictures only
 * illustrate.
 */
#include "procedures/igniterchoicepage.h"

#include "core/log.h"
#include "procedures/ignitersymbol.h"
#include "shell/guidestate.h"
#include "shell/textlayer.h"

namespace ardevo {

// Without the slot both pointers are left as they were, so callers must start them at null.
void placeIgniters(StepPage *page, bool choosable, IgniterSymbol **spiral, IgniterSymbol **straight)
{
    auto *slot = qobject_cast<FieldSlot *>(page->child(QStringLiteral("igniterslot")));
    if (!slot) {
        qCWarning(diag) << page->name() << "has no igniterslot for the igniter pictures";
        return;
    }
    const QRectF room = slot->boundingRect();
    constexpr qreal gap = 16;
    // Three gaps share the width with two pictures: a slot 600 by 300 gives each (600 - 48) / 2 =
    // 276 by 268, with the second starting at x 308 and ending at 584, one gap short of the edge.
    const QSizeF each((room.width() - 3 * gap) / 2, room.height() - 2 * gap);
    SymbolLibrary &art = page->state().symbols;
    *spiral = new IgniterSymbol(QStringLiteral("spiralbtn"), art.renderer(QStringLiteral("igniter_spiral")),
                                each, choosable, slot);
    (*spiral)->setPos(gap, gap);
    *straight = new IgniterSymbol(QStringLiteral("straightbtn"), art.renderer(QStringLiteral("igniter_flat")),
                                  each, choosable, slot);
    (*straight)->setPos(2 * gap + each.width(), gap);
}

IgniterChoicePage::IgniterChoicePage(GuideState &state, QGraphicsItem *parent)
    : StepPage(state, QStringLiteral("IGNIT16_twelve"), parent)
{
    placeIgniters(this, true, &m_spiral, &m_straight);
}

void IgniterChoicePage::shown()
{
    StepPage::shown();
    // Both are null when the slot was not found.
    if (!m_spiral || !m_straight)
        return;
    // Unmarked at each show, whatever type is in force.
    m_spiral->setChosen(false);
    m_straight->setChosen(false);
    m_spiral->arm([this] { choose(IgniterType::Spiral); }, Control::Arming::Persistent);
    m_straight->arm([this] { choose(IgniterType::Flat); }, Control::Arming::Persistent);
}

void IgniterChoicePage::choose(IgniterType type)
{
    // Stored at the tap itself, so leaving the page needs no further step to keep the choice.
    state().choices.Ignitor = type;
    m_spiral->setChosen(type == IgniterType::Spiral);
    m_straight->setChosen(type == IgniterType::Flat);
}

IgniterReplacePage::IgniterReplacePage(GuideState &state, QGraphicsItem *parent)
    : StepPage(state, QStringLiteral("IGNIT16_twentytwo"), parent)
{
    IgniterSymbol *spiral = nullptr;
    IgniterSymbol *straight = nullptr;
    placeIgniters(this, false, &spiral, &straight);
    if (spiral && straight) {
        spiral->setChosen(false);
        straight->setChosen(false);
    }
}

ARDEVO_REGISTER_PAGE("IGNIT16_twelve", new IgniterChoicePage(state));
ARDEVO_REGISTER_PAGE("IGNIT16_twentytwo", new IgniterReplacePage(state));
// The paths are object names, parent first, so they must change together with the names given to
// the pictures and their outline.
ARDEVO_EXPECT_CHILDREN("IGNIT16_twelve", QStringLiteral("spiralbtn/outline"),
                       QStringLiteral("straightbtn/outline"));
ARDEVO_EXPECT_CHILDREN("IGNIT16_twentytwo", QStringLiteral("spiralbtn/outline"),
                       QStringLiteral("straightbtn/outline"));

} // namespace ardevo
