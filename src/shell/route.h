#pragma once
#include <QString>
#include <any>

namespace ardevo {

// Where a move leads: the page registered by a name, with the typed
// parameters it is made from (the parts list a drawing shows, the job a
// report page shows). Plain pages take none. The navigator keeps the history
// as routes and makes each page from its route through the registry.
class Route {
public:
    Route() = default;
    // A page by name alone: a control's target, a step of the index.
    Route(QString page) : m_page(std::move(page)) {}
    Route(const char *page) : m_page(QString::fromUtf8(page)) {}
    template <class Parameters>
    Route(QString page, Parameters parameters) : m_page(std::move(page)), m_parameters(std::move(parameters))
    {}

    const QString &page() const { return m_page; }
    // The parameters as the page's own type; null when the route has none of it.
    template <class Parameters>
    const Parameters *parameters() const
    {
        return std::any_cast<Parameters>(&m_parameters);
    }

    // The page that was on screen when this route was taken (set by the
    // navigator); empty for the first page. A page can go back to where it
    // was opened from.
    QString opener;

private:
    QString m_page;
    std::any m_parameters;
};

} // namespace ardevo
