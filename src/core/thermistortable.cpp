#include "core/thermistortable.h"

#include "core/factbase.h"

namespace ardevo {

// The table is the fact base's: the sheet, the reading pages and the lesson
// video read the same 46 rows.
std::optional<int> ThermistorTable::nominal(int fahrenheit)
{
    const FactBase &base = FactBase::packaged();
    const int i = fahrenheit - base.thermistorFirst();
    if (fahrenheit < first || fahrenheit > last || i < 0 || i >= base.thermistorOhms().size())
        return std::nullopt;
    return base.thermistorOhms()[i];
}

std::optional<std::pair<int, int>> ThermistorTable::bounds(int fahrenheit)
{
    const auto r = nominal(fahrenheit);
    if (!r)
        return std::nullopt;
    const FactBase &base = FactBase::packaged();
    const auto low = base.value(QStringLiteral("thermistor.%1.low").arg(fahrenheit));
    const auto high = base.value(QStringLiteral("thermistor.%1.high").arg(fahrenheit));
    if (!low || !high)
        return std::nullopt;
    return std::pair{int(low->low), int(high->low)};
}

} // namespace ardevo
