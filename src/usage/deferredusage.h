#pragma once
#include "core/usagesink.h"

#include <QList>
#include <functional>
#include <utility>

namespace ardevo {

// Stands for the usage counter until it is opened, so that start-up shows its
// first frame without waiting for the store's file. What the host says before
// then is kept in order and told to the counter, in that order, when it opens.
class DeferredUsage : public UsageSink {
public:
    // Makes the counter; called once, by the first open().
    using Opener = std::function<UsageSink *()>;
    explicit DeferredUsage(Opener opener) : m_opener(std::move(opener)) {}

    void UseUpdate(const QString &key) override;
    void readCurrentData() override;

    // Opens the counter if it waits, telling it what was kept; the counter.
    UsageSink *open();
    bool isOpen() const { return m_sink != nullptr; }
    // Whether a count made before the opening waits to be told.
    bool hasPendingCounts() const;

private:
    struct Call {
        bool count; // UseUpdate(key); otherwise readCurrentData()
        QString key;
    };
    Opener m_opener;
    UsageSink *m_sink = nullptr;
    QList<Call> m_pending;
};

} // namespace ardevo
