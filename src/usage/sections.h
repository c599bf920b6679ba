#pragma once
#include <array>
#include <string_view>

namespace ardevo {

// The fourteen counted sections in the order every report lists them. The
// receiver checks reports against the same table, so both ends agree on the
// names without a second copy.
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

// The path of the receiver script the counts are posted to.
inline constexpr std::string_view kReportPath = "/TSdatabases/testReceiver7es.php";

} // namespace ardevo
