#include "shell/pageregistry.h"

#include "platform/log.h"
#include "shell/page.h"

#include <algorithm>

namespace ardevo {

PageRegistry &PageRegistry::instance()
{
    static PageRegistry registry;
    return registry;
}

bool PageRegistry::add(const QString &name, Factory factory)
{
    if (m_factories.contains(name))
        return false;
    m_factories.insert(name, std::move(factory));
    return true;
}

Page *PageRegistry::create(const QString &name) const
{
    auto it = m_factories.constFind(name);
    return it == m_factories.constEnd() ? nullptr : it.value()();
}

QStringList PageRegistry::names() const
{
    QStringList out = m_factories.keys();
    std::sort(out.begin(), out.end());
    return out;
}

bool PageRegistry::addKind(const QString &kind, KindFactory factory)
{
    if (m_kinds.contains(kind))
        return false;
    m_kinds.insert(kind, std::move(factory));
    return true;
}

bool PageRegistry::addOfKind(const QString &name, const QString &kind, const QStringList &expectedChildren)
{
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.constEnd()) {
        qCWarning(diag) << "no page class of kind" << kind << "for" << name;
        return false;
    }
    const KindFactory make = it.value();
    if (!add(name, [make, name] { return make(name); }))
        return false;
    m_expected[name] += expectedChildren;
    return true;
}

} // namespace ardevo
