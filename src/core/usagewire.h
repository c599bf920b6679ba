#pragma once
#include <string_view>

namespace ardevo {

// The path of the receiver script the counts are posted to: the app posts
// there and the receiver answers there.
inline constexpr std::string_view kReportPath = "/TSdatabases/testReceiver7es.php";

} // namespace ardevo
