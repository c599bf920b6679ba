#pragma once
#include "shell/history.h"
#include "shell/move.h"

#include <QObject>
#include <QPointer>

namespace ardevo {

class ContentLibrary;
class Page;
class PageRegistry;
class UsageSink;

// Where the technician is: the nine-slot history as routes, each with the
// page made from it, and every move with its cause. It makes pages through
// the registry from their routes, owns them while the history holds them,
// counts a counted page each time it becomes the page on screen, and asks
// the usage counter at each return home. It draws nothing: the host shows
// what it says (moved), and the service report hears the same moves.
class Navigator : public QObject {
    Q_OBJECT
public:
    Navigator(PageRegistry &registry, const ContentLibrary &content, UsageSink *usage, QObject *parent = nullptr);
    ~Navigator() override;

    // Forward: makes the page of `route` and records it. A page that is not
    // registered yet (or refuses the route) does nothing and is logged: false.
    bool dothis(const Route &route, const Cause &cause);
    // Back one entry; nothing with fewer than two live entries (false).
    bool gobackto(const Cause &cause = Cause::of(Cause::Kind::Back));
    // Empties the history, shows the home screen and asks whether a usage report is due.
    void gohome(const Cause &cause = Cause::of(Cause::Kind::Home));
    // The window was activated: asks the usage counter whether a report is due.
    void onActivate();

    const History &history() const { return m_history; }
    int counter() const { return m_history.counter; }
    Page *current() const { return m_history.current(); }
    const Route &route() const { return m_history.route(); }
    const Route *routeOf(const Page *page) const { return m_history.routeOf(page); }
    // The one home screen, made at start and shown at every return home.
    Page *homeScreen() const { return m_home; }
    // The home screen made again (the scheme changed); shown at the next
    // return home. Not while it is on screen.
    void remakeHome();
    // The back control is offered from the third recorded page on: from the
    // second the only way back is home.
    bool offersBack() const { return m_history.counter > 2; }

signals:
    // Once per move, after the history holds it. The host is told first.
    void moved(const ardevo::Move &move);

private:
    void holdnames(History::Entry entry);
    void namefilter(const QString &pageName);
    void discard(Page *page);

    PageRegistry &m_registry;
    const ContentLibrary &m_content;
    UsageSink *m_usage;
    History m_history;
    Page *m_home = nullptr;
    // Pages discarded and not yet deleted: they go no later than the navigator.
    QList<QPointer<Page>> m_discarded;
};

} // namespace ardevo
