#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ardevo {

// One budget for every byte the receiver holds on behalf of its peers:
// request headers and bodies while they are read, answers while they are
// written, exports while they are built. A request that would go past it is
// answered 503 instead of growing the process until an allocation fails.
// Thread-safe.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : m_limit(limit) {}
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;

    // Takes bytes when they fit (under ceiling, when it is lower than the
    // limit); nothing is taken otherwise.
    bool take(std::size_t bytes, std::size_t ceiling = SIZE_MAX);
    // Takes bytes that are already held (an answer that is made), past the
    // limit if need be, so that what follows is refused instead.
    void charge(std::size_t bytes) { m_used.fetch_add(bytes, std::memory_order_relaxed); }
    void give(std::size_t bytes) { m_used.fetch_sub(bytes, std::memory_order_relaxed); }

    std::size_t limit() const { return m_limit; }
    std::size_t used() const { return m_used.load(std::memory_order_relaxed); }

    // Bytes taken for one purpose, given back when it ends.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(MemoryBudget &budget) : m_budget(&budget) {}
        Hold(Hold &&o) noexcept : m_budget(o.m_budget), m_bytes(std::exchange(o.m_bytes, 0)) {}
        Hold &operator=(Hold &&o) noexcept
        {
            if (this != &o) {
                release();
                m_budget = o.m_budget;
                m_bytes = std::exchange(o.m_bytes, 0);
            }
            return *this;
        }
        ~Hold() { release(); }

        // Makes the hold exactly bytes large; false (and unchanged) when the
        // growth does not fit.
        bool resize(std::size_t bytes, std::size_t ceiling = SIZE_MAX);
        // The same, past the limit if need be.
        void force(std::size_t bytes);
        void release() { force(0); }
        std::size_t bytes() const { return m_bytes; }

    private:
        MemoryBudget *m_budget = nullptr;
        std::size_t m_bytes = 0;
    };

private:
    const std::size_t m_limit;
    std::atomic<std::size_t> m_used{0};
};

} // namespace ardevo
