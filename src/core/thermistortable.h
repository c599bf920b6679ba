#pragma once
#include <optional>
#include <utility>

namespace ardevo {

// Nominal resistance of the water-temperature thermistor, 60 to 105 °F, and
// the window of plus or minus ten percent a good one measures inside.
class ThermistorTable {
public:
    static constexpr int first = 60;
    static constexpr int last = 105;

    // Ohms at a whole temperature of the table, or nothing outside it.
    static std::optional<int> nominal(int fahrenheit);
    // Lower and upper bound, each rounded to the nearest ohm, a half going up.
    static std::optional<std::pair<int, int>> bounds(int fahrenheit);
};

} // namespace ardevo
