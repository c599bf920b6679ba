#pragma once
#include "core/searchindex.h"

namespace ardevo {

class PartsCatalogue;

// The kits of the drawing views as the search finds them: each kit text's
// lines ("Description, part# NUMBER") for every list a view shows.
QList<SearchEntry> kitSearchEntries(const PartsCatalogue &catalogue);

} // namespace ardevo
