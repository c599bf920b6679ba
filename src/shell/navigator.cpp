/*
 * Moves between pages in a fixed order: the history changes first and the new page is counted,
 * then moved is emitted, and the page that was left is let go only after that. Forward and home
 * moves record through holdnames, while back steps the history itself. Pages that drop out go
 * through discard, which spares the home page.
 */
#include "shell/navigator.h"

#include "core/log.h"
#include "core/usagesink.h"
#include "render/display.h"
#include "shell/contentlibrary.h"
#include "shell/page.h"
#include "shell/pageregistry.h"

namespace ardevo {

Navigator::Navigator(PageRegistry &registry, const ContentLibrary &content, UsageSink *usage, QObject *parent)
    : QObject(parent), m_registry(registry), m_content(content), m_usage(usage)
{
    const Route home(QStringLiteral("splash_screen"));
    m_home = m_registry.create(home);
    if (!m_home) {
        qCCritical(diag) << "the home screen is not registered";
        m_home = new Page(home.page());
    }
    // The home screen is the first history entry.
    holdnames({m_home, home});
}

void Navigator::remakeHome()
{
    if (current() == m_home)
        return;
    const Route home(QStringLiteral("splash_screen"));
    // Made before the old page is touched, so a failure leaves the old home in use.
    Page *made = m_registry.create(home);
    if (!made)
        return;
    Page *old = m_home;
    m_home = made;
    // An older slot may still hold the old home; without this, going back would reach a deleted
    // page.
    for (History::Entry &e : m_history.A)
        if (e.page == old)
            e.page = made;
    detachItem(old);
    old->deleteLater();
}

Navigator::~Navigator()
{
    // The pages are the navigator's; the host has let go of the one it showed.
    for (Page *page : m_history.clear())
        if (page != m_home)
            delete page;
    // Deferred deletions may not have run yet. Pages already gone read as null here, and deleting
    // null does nothing.
    for (const QPointer<Page> &page : std::as_const(m_discarded))
        delete page.data();
    delete m_home;
}

void Navigator::discard(Page *page)
{
    if (!page || page == m_home)
        return;
    detachItem(page);
    // A page may be discarded from inside one of its own handlers.
    page->deleteLater();
    m_discarded.removeIf([](const QPointer<Page> &p) { return p.isNull(); });
    m_discarded << page;
}

bool Navigator::dothis(const Route &route, const Cause &cause)
{
    if (!m_registry.has(route.page())) {
        qCInfo(diag) << "page" << route.page() << "is not available yet";
        return false;
    }
    Route taken = route;
    if (Page *before = current())
        taken.opener = before->name();
    // Created before the history changes, so a refused route leaves the current page and its entry
    // as they were.
    Page *page = m_registry.create(taken);
    if (!page) {
        qCWarning(diag) << "page" << route.page() << "cannot be made from its route";
        return false;
    }
    Page *left = current();
    holdnames({page, taken});
    emit moved({Move::Kind::Forward, page, left, taken, cause});
    return true;
}

void Navigator::holdnames(History::Entry entry)
{
    // The oldest entry falls out of the history and is discarded.
    const QString name = entry.route.page();
    // With nine live entries a tenth pushes out A[0] and counter stays at 9. If the one pushed out
    // is the home page, discard keeps it.
    discard(m_history.record(std::move(entry)));
    namefilter(name);
}

bool Navigator::gobackto(const Cause &cause)
{
    // After nine forward moves from home, home has fallen out and counter is 9; eight steps back
    // bring it to 1, and a ninth is refused here.
    if (m_history.counter < 2 || !m_history.previous())
        return false;
    Page *left = m_history.back();
    namefilter(m_history.route().page());
    emit moved({Move::Kind::Back, current(), left, route(), cause});
    discard(left);
    return true;
}

void Navigator::gohome(const Cause &cause)
{
    Page *left = current();
    // The page on screen is held back from discarding until listeners of moved have been told of
    // it.
    for (Page *page : m_history.clear())
        if (page != left)
            discard(page);
    holdnames({m_home, Route(m_home->name())});
    emit moved({Move::Kind::Home, m_home, left, route(), cause});
    if (left != m_home)
        discard(left);
    onActivate();
}

// Every showing counts, back to a counted page too.
void Navigator::namefilter(const QString &pageName)
{
    // An empty key marks a page that is not counted.
    const QString key = m_content.usageKey(pageName);
    if (!key.isEmpty() && m_usage)
        m_usage->UseUpdate(key);
}

void Navigator::onActivate()
{
    if (m_usage)
        m_usage->readCurrentData();
}

} // namespace ardevo
