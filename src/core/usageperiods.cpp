#include "core/usageperiods.h"

#include <array>

namespace ardevo {

namespace {

struct LocalTime {
    int year, month, day, hour;
};

// P0 to P14 as published with the guide.
constexpr std::array<LocalTime, UsagePeriods::kTableSize> kBoundaries{{
    {2025, 8, 4, 0},
    {2025, 8, 19, 0},
    {2025, 9, 3, 0},
    {2025, 9, 18, 0},
    {2025, 10, 3, 0},
    {2025, 10, 18, 0},
    {2025, 11, 2, 0},
    {2025, 11, 16, 23},
    {2025, 12, 1, 23},
    {2025, 12, 16, 23},
    {2025, 12, 31, 23},
    {2026, 1, 15, 23},
    {2026, 1, 30, 23},
    {2026, 2, 14, 23},
    {2026, 3, 1, 23},
}};

constexpr qint64 kPeriodSecs = qint64(UsagePeriods::kDaysApart) * 86400;

} // namespace

UsagePeriods::UsagePeriods()
{
    for (const LocalTime &b : kBoundaries)
        m_table.push_back(at(QDate(b.year, b.month, b.day), QTime(b.hour, 0)));
}

UsagePeriods::UsagePeriods(QTimeZone zone) : m_zone(std::move(zone))
{
    for (const LocalTime &b : kBoundaries)
        m_table.push_back(at(QDate(b.year, b.month, b.day), QTime(b.hour, 0)));
}

QDateTime UsagePeriods::at(QDate date, QTime time) const
{
    // Local time stays Qt::LocalTime: the app's records are stamped without
    // an offset, and a stored time must read back as it was written.
    return m_zone ? QDateTime(date, time, *m_zone) : QDateTime(date, time);
}

QDateTime UsagePeriods::boundary(int index) const
{
    if (index < kTableSize)
        return m_table[size_t(index)];
    // Built from date and wall-clock time rather than by adding seconds, so a
    // change to or from summer time keeps the boundary at the same hour.
    const QDateTime &last = m_table.back();
    return at(last.date().addDays(qint64(kDaysApart) * (index - kTableSize + 1)), last.time());
}

int UsagePeriods::indexOf(const QDateTime &t) const
{
    if (t < m_table.front())
        return -1;
    for (int i = 0; i + 1 < kTableSize; ++i)
        if (t < m_table[size_t(i + 1)])
            return i;
    int i = kTableSize - 1 + int(m_table.back().secsTo(t) / kPeriodSecs);
    // Daylight saving moves a boundary by an hour either way.
    while (i > kTableSize - 1 && t < boundary(i))
        --i;
    while (t >= boundary(i + 1))
        ++i;
    return i;
}

QString UsagePeriods::stored(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

} // namespace ardevo
