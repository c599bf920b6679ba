/*
 * Builds each menu's art once from its content row, then wires the row's controls to their targets
 * whenever the page is shown. A missing row or symbol leaves the art null, and showing the page
 * then arms nothing.
 */
#include "reference/menupage.h"

#include "render/control.h"
#include "render/display.h"
#include "core/log.h"
#include "shell/guidestate.h"
#include "shell/shmain.h"

namespace ardevo {

MenuPage::MenuPage(GuideState &state, const QString &name, bool hidesNavbar)
    : Page(name), m_state(state), m_hidesNavbar(hidesNavbar)
{
    const PageRow *row = state.content.row(name);
    if (!row) {
        qCWarning(diag) << "menu" << name << "has no row in the content documents";
        return;
    }
    m_art = state.symbols.create(row->textlayer);
    if (m_art)
        m_art->setParentItem(this);
}

void MenuPage::shown()
{
    const PageRow *row = m_state.content.row(name());
    if (!row || !m_art)
        return;
    for (const ControlRoute &route : row->controls) {
        auto *button = findNamed<Control>(m_art, route.control);
        if (!button) {
            qCWarning(diag) << "menu" << name() << "lacks" << route.control;
            // A control missing from the art loses only its own route; the rest are still armed.
            continue;
        }
        // Copied because the handler runs after the loop's route reference is gone.
        const QString target = route.target();
        button->arm([this, target] {
            // A viewer takes the whole screen; it brings the nav bar back when it closes.
            SHMAIN *h = host();
            // With an unregistered target no viewer would open to restore the bar, so it stays.
            if (m_hidesNavbar && h && m_state.registry.has(target))
                h->setShown(SHMAIN::Chrome::NavBar, false);
            goTo(target);
        });
    }
}

// The name passed to the constructor selects the content row.
ARDEVO_REGISTER_PAGE("specialIndex", new MenuPage(state, QStringLiteral("specialIndex"), false));
ARDEVO_REGISTER_PAGE("chartIndex", new MenuPage(state, QStringLiteral("chartIndex"), true));
ARDEVO_REGISTER_PAGE("SchematicIndex", new MenuPage(state, QStringLiteral("SchematicIndex"), true));
// The tools sheet is art with no code of its own, shown as a page.
ARDEVO_REGISTER_PAGE("Toolkit", new MenuPage(state, QStringLiteral("Toolkit"), false));

} // namespace ardevo
