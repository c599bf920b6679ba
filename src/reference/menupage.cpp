#include "reference/menupage.h"

#include "platform/control.h"
#include "platform/display.h"
#include "platform/log.h"
#include "platform/symbollibrary.h"
#include "shell/contentlibrary.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

namespace ardevo {

MenuPage::MenuPage(const QString &name, bool hidesNavbar) : Page(name), m_hidesNavbar(hidesNavbar)
{
    const PageRow *row = ContentLibrary::instance().row(name);
    if (!row) {
        qCWarning(diag) << "menu" << name << "has no row in the content documents";
        return;
    }
    m_art = SymbolLibrary::instance().create(row->textlayer);
    if (m_art)
        m_art->setParentItem(this);
}

void MenuPage::shown()
{
    const PageRow *row = ContentLibrary::instance().row(name());
    if (!row || !m_art)
        return;
    for (const Route &route : row->controls) {
        auto *button = qobject_cast<Control *>(findNamed(m_art, route.control));
        if (!button) {
            qCWarning(diag) << "menu" << name() << "lacks" << route.control;
            continue;
        }
        const QString target = route.target();
        button->arm([this, target] {
            // A viewer takes the whole screen; it brings the nav bar back when it closes.
            if (m_hidesNavbar && PageRegistry::instance().has(target) && SHMAIN::navbar)
                SHMAIN::navbar->hide();
            goTo(target);
        });
    }
}

ARDEVO_REGISTER_PAGE("specialIndex", new MenuPage(QStringLiteral("specialIndex"), false));
ARDEVO_REGISTER_PAGE("chartIndex", new MenuPage(QStringLiteral("chartIndex"), true));
ARDEVO_REGISTER_PAGE("SchematicIndex", new MenuPage(QStringLiteral("SchematicIndex"), true));
// The tools sheet is art with no code of its own, shown as a page.
ARDEVO_REGISTER_PAGE("Toolkit", new MenuPage(QStringLiteral("Toolkit"), false));

} // namespace ardevo
