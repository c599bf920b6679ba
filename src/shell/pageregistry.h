#pragma once
#include "shell/route.h"

#include <QHash>
#include <QStringList>
#include <functional>

namespace ardevo {

class GuideState;
class Page;

// Every page is created from a route, its name and its parameters: controls,
// the step index and tests alike. C++ page classes register their factories
// once, at static initialisation, in a catalogue shared by every guide; each
// guide's registry adds the pages its documents describe and makes pages
// from the guide's own state. A page that takes no parameters ignores them.
class PageRegistry {
public:
    using Factory = std::function<Page *(GuideState &state, const Route &route)>;
    // A class of pages set up by their documents (reading pages, overlays):
    // its factory makes the page the route names.
    using KindFactory = Factory;

    // The catalogue of C++ pages. The first registration of a name wins, so a
    // page with behaviour of its own keeps its class when its family table
    // also lists it.
    static bool addClass(const QString &name, Factory factory);
    static bool addKind(const QString &kind, KindFactory factory);
    static bool hasKind(const QString &kind);
    // Named children a page's own code relies on, checked by the validation.
    static bool expect(const QString &page, const QStringList &children);

    explicit PageRegistry(GuideState &state);
    PageRegistry(const PageRegistry &) = delete;
    PageRegistry &operator=(const PageRegistry &) = delete;

    // A page of this guide; the catalogue's classes come first.
    bool add(const QString &name, Factory factory);
    // Puts a factory in the place of whatever is registered under the name
    // (a test's stand-in for a page).
    void replace(const QString &name, Factory factory) { m_factories.insert(name, std::move(factory)); }
    // Registers a page of a kind; false (and logged) for an unknown kind.
    bool addOfKind(const QString &name, const QString &kind, const QStringList &expectedChildren = {});

    bool has(const QString &name) const { return m_factories.contains(name); }
    // The page of the route, or nullptr when no page of its name is registered
    // (or its factory refuses the route's parameters, which it logs).
    Page *create(const Route &route) const;
    QStringList names() const;
    QStringList expected(const QString &page) const { return m_expected.value(page); }

private:
    GuideState &m_state;
    QHash<QString, Factory> m_factories;
    QHash<QString, QStringList> m_expected;
};

} // namespace ardevo

// Registers a page class at static initialisation, made from the guide's
// state (`state`, a GuideState &) and its route (`route`, a const Route &)
// each time the page is created. Libraries with pages are linked whole so
// that these registrations are never dropped.
#define ARDEVO_CONCAT2(a, b) a##b
#define ARDEVO_CONCAT(a, b) ARDEVO_CONCAT2(a, b)
#define ARDEVO_REGISTER_PAGE(NAME, ...)                                                                      \
    static const bool ARDEVO_CONCAT(ardevoRegistered_, __LINE__) = ::ardevo::PageRegistry::addClass(         \
        QStringLiteral(NAME),                                                                                \
        [](::ardevo::GuideState &state, const ::ardevo::Route &route) -> ::ardevo::Page * {                  \
            Q_UNUSED(state);                                                                                 \
            Q_UNUSED(route);                                                                                 \
            return __VA_ARGS__;                                                                              \
        })

#define ARDEVO_EXPECT_CHILDREN(NAME, ...)                                                                    \
    static const bool ARDEVO_CONCAT(ardevoExpected_, __LINE__) =                                             \
        ::ardevo::PageRegistry::expect(QStringLiteral(NAME), QStringList{__VA_ARGS__})
