#pragma once
#include "shell/route.h"

#include <QList>
#include <algorithm>
#include <array>

namespace ardevo {

class Page;

// The nine-slot history of the navigator. A[8] is the entry on screen, A[7]
// the one before it; counter is the number of live entries (at most nine).
// Each entry is a route and the page made from it, kept as it was left.
//
// Ownership: the history only holds pages. Every operation that takes a page
// out of it returns that page, and the navigator discards what it is handed
// back (except the home screen, which it keeps for the whole run).
struct History {
    struct Entry {
        Page *page = nullptr;
        Route route;
    };
    static constexpr int length = 9;
    std::array<Entry, length> A{};
    int counter = 0;

    Page *current() const { return A[length - 1].page; }
    Page *previous() const { return A[length - 2].page; }
    const Route &route() const { return A[length - 1].route; }
    bool holds(const Page *page) const
    {
        return std::any_of(A.begin(), A.end(), [page](const Entry &e) { return e.page == page; });
    }
    // The route a page of the history was made from; null for a page it does not hold.
    const Route *routeOf(const Page *page) const
    {
        for (const Entry &e : A)
            if (page && e.page == page)
                return &e.route;
        return nullptr;
    }

    // Appends the entry as A[8]; returns the oldest page if it fell out.
    Page *record(Entry entry)
    {
        Page *dropped = A[0].page;
        std::move(A.begin() + 1, A.end(), A.begin());
        A[length - 1] = std::move(entry);
        counter = std::min(counter + 1, length);
        return dropped && !holds(dropped) ? dropped : nullptr;
    }

    // Steps back one entry (A[7] becomes A[8]); returns the page that left.
    Page *back()
    {
        Page *leaving = A[length - 1].page;
        std::move_backward(A.begin(), A.end() - 1, A.end());
        A[0] = Entry{};
        counter -= 1;
        return leaving;
    }

    // Empties every slot; returns the pages that were held, oldest first.
    QList<Page *> clear()
    {
        QList<Page *> out;
        for (Entry &e : A) {
            if (e.page && !out.contains(e.page))
                out << e.page;
            e = Entry{};
        }
        counter = 0;
        return out;
    }
};

} // namespace ardevo
