#pragma once
#include <array>
#include <string_view>

namespace ardevo {

// The receiver's copy of the usage sections, until it reads the catalogue
// (core/sectioncatalogue.h) as the app does.
struct SectionInfo {
    std::string_view name;
    std::string_view key; // what the navigation host passes to UseUpdate
};

inline constexpr std::array<SectionInfo, 14> kSections{{
    {"SFS9", "SFS9_"},
    {"SFS10", "SFS10"},
    {"AGS2", "AGS2_"},
    {"AGS3", "AGS3_"},
    {"AFS1", "AFS1_"},
    {"AFS4", "AFS4_"},
    {"HLS6", "HLS6_"},
    {"HLS7", "HLS7_"},
    {"THERM", "THERM"},
    {"volta", "volta"},
    {"resis", "resis"},
    {"conti", "conti"},
    {"man1m", "man1m"},
    {"man2m", "man2m"},
}};

} // namespace ardevo
