#pragma once
#include <QList>
#include <algorithm>
#include <array>

namespace ardevo {

class Page;

// The host's nine-slot history. A[8] is the page on screen, A[7] the page
// before it; counter is the number of live entries (at most nine).
//
// Ownership: the history only holds pages. Every operation that takes a page
// out of it returns that page, and the host discards what it is handed back
// (except the home screen, which the host keeps for the whole run).
struct History {
    static constexpr int length = 9;
    std::array<Page *, length> A{};
    int counter = 0;

    Page *current() const { return A[length - 1]; }
    Page *previous() const { return A[length - 2]; }
    bool holds(const Page *page) const { return std::count(A.begin(), A.end(), page) != 0; }

    // Appends the page as A[8]; returns the oldest entry if it fell out.
    Page *record(Page *page)
    {
        Page *dropped = A[0];
        std::move(A.begin() + 1, A.end(), A.begin());
        A[length - 1] = page;
        counter = std::min(counter + 1, length);
        return dropped && !holds(dropped) ? dropped : nullptr;
    }

    // Steps back one entry (A[7] becomes A[8]); returns the page that left.
    Page *back()
    {
        Page *leaving = A[length - 1];
        std::move_backward(A.begin(), A.end() - 1, A.end());
        A[0] = nullptr;
        counter -= 1;
        return leaving;
    }

    // Empties every slot; returns the pages that were held, oldest first.
    QList<Page *> clear()
    {
        QList<Page *> out;
        for (Page *&p : A) {
            if (p && !out.contains(p))
                out << p;
            p = nullptr;
        }
        counter = 0;
        return out;
    }
};

} // namespace ardevo
