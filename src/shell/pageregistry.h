#pragma once
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>

namespace ardevo {

class Page;

// Every page is created by name: controls, the step index and tests alike.
class PageRegistry {
public:
    using Factory = std::function<Page *()>;

    static PageRegistry &instance();

    // The first registration of a name wins, so a page with behaviour of its
    // own keeps its class when its family table also lists it.
    bool add(const QString &name, Factory factory);
    bool has(const QString &name) const { return m_factories.contains(name); }
    Page *create(const QString &name) const;
    QStringList names() const;

    // Pages that later parts of the guide provide; controls may lead there
    // before they exist, and do nothing until they are registered.
    void addKnownLater(const QStringList &names);
    bool isKnownLater(const QString &name) const { return m_later.contains(name); }

    // Named children a page's own code relies on, checked by the validation.
    bool expect(const QString &page, const QStringList &children)
    {
        m_expected[page] += children;
        return true;
    }
    QStringList expected(const QString &page) const { return m_expected.value(page); }

private:
    QHash<QString, QStringList> m_expected;
    QHash<QString, Factory> m_factories;
    QSet<QString> m_later;
};

} // namespace ardevo

// Registers a page class at static initialisation; libraries with pages are
// linked whole so that these registrations are never dropped.
#define ARDEVO_CONCAT2(a, b) a##b
#define ARDEVO_CONCAT(a, b) ARDEVO_CONCAT2(a, b)
#define ARDEVO_REGISTER_PAGE(NAME, ...)                                                            \
    static const bool ARDEVO_CONCAT(ardevoRegistered_, __LINE__) =                                 \
        ::ardevo::PageRegistry::instance().add(QStringLiteral(NAME), []() -> ::ardevo::Page * { return __VA_ARGS__; })

#define ARDEVO_EXPECT_CHILDREN(NAME, ...)                                                          \
    static const bool ARDEVO_CONCAT(ardevoExpected_, __LINE__) =                                   \
        ::ardevo::PageRegistry::instance().expect(QStringLiteral(NAME), QStringList{__VA_ARGS__})
