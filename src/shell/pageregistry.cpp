/*
 * Keeps one catalogue of page classes, kinds and expected children for the whole process, and a
 * registry for each guide that starts from a copy of the classes and expectations. Kinds are
 * looked up in the shared catalogue, and create runs the factory stored under the route's name.
 */
#include "shell/pageregistry.h"

#include "core/log.h"
#include "shell/page.h"

#include <algorithm>

namespace ardevo {

namespace {
// Filled at static initialisation, read only afterwards.
struct Catalogue {
    QHash<QString, PageRegistry::Factory> classes;
    QHash<QString, PageRegistry::KindFactory> kinds;
    QHash<QString, QStringList> expected;
};

Catalogue &catalogue()
{
    // Built on first use, so registrations in other source files work whatever order their static
    // initialisers run in.
    static Catalogue c;
    return c;
}
} // namespace

bool PageRegistry::addClass(const QString &name, Factory factory)
{
    if (catalogue().classes.contains(name))
        return false;
    catalogue().classes.insert(name, std::move(factory));
    return true;
}

bool PageRegistry::addKind(const QString &kind, KindFactory factory)
{
    if (catalogue().kinds.contains(kind))
        return false;
    catalogue().kinds.insert(kind, std::move(factory));
    return true;
}

bool PageRegistry::hasKind(const QString &kind)
{
    return catalogue().kinds.contains(kind);
}

bool PageRegistry::expect(const QString &page, const QStringList &children)
{
    // Appends, so several calls for one page add up.
    catalogue().expected[page] += children;
    return true;
}

// These are copies: a class added to the catalogue later does not reach a registry that already
// exists.
PageRegistry::PageRegistry(GuideState &state)
    : m_state(state), m_factories(catalogue().classes), m_expected(catalogue().expected)
{}

bool PageRegistry::add(const QString &name, Factory factory)
{
    if (m_factories.contains(name))
        return false;
    m_factories.insert(name, std::move(factory));
    return true;
}

bool PageRegistry::addOfKind(const QString &name, const QString &kind, const QStringList &expectedChildren)
{
    const auto it = catalogue().kinds.constFind(kind);
    if (it == catalogue().kinds.constEnd()) {
        qCWarning(diag) << "no page class of kind" << kind << "for" << name;
        return false;
    }
    // Comes before the expectations, so a name already taken keeps its own list unchanged.
    if (!add(name, it.value()))
        return false;
    m_expected[name] += expectedChildren;
    return true;
}

Page *PageRegistry::create(const Route &route) const
{
    auto it = m_factories.constFind(route.page());
    return it == m_factories.constEnd() ? nullptr : it.value()(m_state, route);
}

QStringList PageRegistry::names() const
{
    QStringList out = m_factories.keys();
    // Hash order is arbitrary; sorting makes the list the same each time.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace ardevo
