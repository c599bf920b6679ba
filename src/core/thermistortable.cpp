#include "core/thermistortable.h"

#include <array>

namespace ardevo {

namespace {
// T runs from 60 to 105 in steps of one; R is the resistance at the same index.
constexpr std::array<int, 46> R = {
    15310, 14921, 14543, 14176, 13820, 13473, 13136, 12809, 12491, 12182, // 60
    11882, 11589, 11305, 11029, 10761, 10500, 10246, 9999,  9758,  9525,  // 70
    9297,  9076,  8861,  8651,  8447,  8249,  8056,  7867,  7684,  7506,  // 80
    7333,  7164,  6999,  6839,  6683,  6530,  6382,  6238,  6097,  5960,  // 90
    5827,  5697,  5570,  5446,  5326,  5208,                              // 100
};
static_assert(R.size() == ThermistorTable::last - ThermistorTable::first + 1);
} // namespace

std::optional<int> ThermistorTable::nominal(int fahrenheit)
{
    if (fahrenheit < first || fahrenheit > last)
        return std::nullopt;
    return R[std::size_t(fahrenheit - first)];
}

std::optional<std::pair<int, int>> ThermistorTable::bounds(int fahrenheit)
{
    const auto r = nominal(fahrenheit);
    if (!r)
        return std::nullopt;
    // In tenths, so that a product ending in exactly a half (72 and 79 °F)
    // goes up as it should instead of wherever binary floating point lands.
    const int low = (*r * 9 + 5) / 10;
    const int high = (*r * 11 + 5) / 10;
    return std::pair{low, high};
}

} // namespace ardevo
