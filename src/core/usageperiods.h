#pragma once
#include <QDateTime>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace ardevo {

// The periods the guide sends its counts by: a fixed table of boundaries
// (P0 to P14) in local time, and after the last one a boundary every fifteen
// days at the same local hour, so the cadence never runs out. The app reads
// them in the device's local time; the receiver reads them in the zone its
// dashboard is set to. Index -1 is everything before P0.
class UsagePeriods {
public:
    // The device's local time, as the app stamps its records.
    UsagePeriods();
    explicit UsagePeriods(QTimeZone zone);

    // Entries of the fixed table; boundary() goes on past them.
    static constexpr int kTableSize = 15;
    static constexpr int kDaysApart = 15;

    // The zone, or nothing for the device's local time.
    const std::optional<QTimeZone> &zone() const { return m_zone; }
    // The boundary that opens period index (index >= 0).
    QDateTime boundary(int index) const;
    // The period t lies in: boundary(i) <= t < boundary(i + 1); -1 before P0.
    int indexOf(const QDateTime &t) const;
    // As the receiver's tables hold times: UTC, ISO 8601, to the second.
    static QString stored(const QDateTime &t);

private:
    QDateTime at(QDate date, QTime time) const;

    std::optional<QTimeZone> m_zone;
    std::vector<QDateTime> m_table;
};

} // namespace ardevo
