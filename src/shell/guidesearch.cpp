/*
 * Builds the search index once on a worker and keeps the callers who ask too early in a queue.
 * Without an index, prepare queues the callback and starts a build unless one is running; the
 * answer installs the result and calls the queue.
 */
#include "shell/guidesearch.h"

#include "core/log.h"
#include "runtime/background.h"

#include <memory>

namespace ardevo {

void GuideSearch::prepare(QObject *context, std::function<void()> ready)
{
    if (m_index) {
        if (ready)
            ready();
        return;
    }
    if (ready)
        m_waiting.emplace_back(context, std::move(ready));
    if (m_building || !m_source)
        return;
    m_building = true;
    m_workers.run(&m_answers, [this, read = m_source()]() -> Background::Answer {
        auto built = std::make_shared<std::unique_ptr<SearchIndex>>(std::make_unique<SearchIndex>());
        QString why;
        if (!(*built)->build(read(), &why)) {
            qCWarning(diag) << "search: the index cannot be built:" << why;
            built->reset();
        }
        // Delivered only while this holder lives (its answers object is the context).
        return [this, built] {
            m_building = false;
            m_index = std::move(*built);
            // After a failed build the queue stays as it is, so a later prepare tries again and a
            // success then serves these callers too.
            if (!m_index)
                return;
            auto waiting = std::move(m_waiting);
            m_waiting.clear();
            for (auto &[who, ready] : waiting)
                if (who)
                    ready();
        };
    });
}

} // namespace ardevo
