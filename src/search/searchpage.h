#pragma once
#include "core/searchindex.h"
#include "shell/page.h"

#include <QPointer>

namespace ardevo {

class DragScroll;
class GuideState;
class Label;
class TextEntry;

// One search over the whole guide: a field, and as the technician types,
// what it finds, grouped by kind (codes, steps, sheets, parts, kits,
// lessons), each result a control that opens it. The page stays in the
// history, so back from what a result opened finds the query and its
// results as they were.
class SearchPage : public Page {
    Q_OBJECT
public:
    explicit SearchPage(GuideState &state);
    ~SearchPage() override;

    QString query() const { return m_query; }
    // The results as listed, best first within their groups.
    const QList<SearchHit> &results() const { return m_hits; }

    static constexpr int maxResults = 30;

protected:
    void shown() override;
    void left() override;

private:
    void setQuery(const QString &query);
    void refresh();
    void open(const SearchHit &hit);
    void releaseField();

    GuideState &m_state;
    QString m_query;
    QList<SearchHit> m_hits;
    QPointer<TextEntry> m_field;
    DragScroll *m_scroll = nullptr;
    Label *m_hint = nullptr;
    bool m_goToHidden = false; // for a sheet opened from here
};

} // namespace ardevo
