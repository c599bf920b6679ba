#pragma once
#include "core/searchindex.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace ardevo {

class Background;

// The guide's one search index: built from what the guide's documents,
// catalogues and lists say (its source, given by the guide), on a worker,
// once; until then whoever asks is told when it is there.
class GuideSearch {
public:
    // What reads the entries on a worker: made on the interface thread with
    // its own copies of what it reads, so nothing it touches can go while
    // it runs.
    using Reader = std::function<QList<SearchEntry>()>;
    using Source = std::function<Reader()>;

    explicit GuideSearch(Background &workers) : m_workers(workers) {}

    // What the index is built from.
    void setSource(Source source) { m_source = std::move(source); }

    // The index, or null while it is being built.
    const SearchIndex *index() const { return m_index.get(); }

    // Builds the index if nobody has asked yet; `ready` runs on the interface
    // thread once it is there (at once if it already is), unless `context`
    // has gone by then.
    void prepare(QObject *context, std::function<void()> ready = {});

private:
    Background &m_workers;
    // What the index's answer is delivered to: it lives as long as this
    // holder, whoever asked first.
    QObject m_answers;
    Source m_source;
    std::unique_ptr<SearchIndex> m_index;
    bool m_building = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

} // namespace ardevo
