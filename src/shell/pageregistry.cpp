#include "shell/pageregistry.h"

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

void PageRegistry::addKnownLater(const QStringList &names)
{
    for (const QString &n : names)
        m_later.insert(n);
}

} // namespace ardevo
