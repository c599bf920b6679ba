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

    // A class of pages set up by their documents (reading pages, overlays):
    // its factory makes the page of a given name.
    using KindFactory = std::function<Page *(const QString &name)>;
    bool addKind(const QString &kind, KindFactory factory);
    // Registers a page of a kind; false (and logged) for an unknown kind.
    bool addOfKind(const QString &name, const QString &kind, const QStringList &expectedChildren = {});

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
    QHash<QString, KindFactory> m_kinds;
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
