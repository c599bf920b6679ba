/*
 * Supplies the clock and the random numbers through two interfaces, which UseCounter holds by
 * reference, so the objects behind them must outlive it.
 */
#pragma once
#include <QDateTime>
#include <QRandomGenerator>

namespace ardevo {

// Local date and time, injected so that periods can be tested without waiting.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual QDateTime now() const = 0;
};

class SystemTime : public TimeSource {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Time stands still until set() moves it. The default start lies between P2 (3 September) and P3
// (18 September), so UsagePeriods::indexOf gives 2 for it.
class ManualTime : public TimeSource {
public:
    explicit ManualTime(QDateTime start = QDateTime(QDate(2025, 9, 10), QTime(8, 0)))
        : m_now(std::move(start))
    {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }

private:
    QDateTime m_now;
};

// Uniform numbers in [0, 1).
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual double next() = 0;
};

class SystemRandom : public RandomSource {
public:
    double next() override { return QRandomGenerator::global()->generateDouble(); }
};

// The same seed gives the same sequence, so the codes makeAcodes draws from it repeat.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(quint32 seed) : m_gen(seed) {}
    double next() override { return m_gen.generateDouble(); }

private:
    QRandomGenerator m_gen;
};

} // namespace ardevo
