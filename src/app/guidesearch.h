#pragma once
#include "core/searchindex.h"

namespace ardevo {

struct Catalogues;
struct ContentModel;

// Everything the guide's search finds, read from the packaged documents,
// catalogues, art and parts lists.
QList<SearchEntry> guideSearchEntries(const ContentModel &content, const Catalogues &catalogues);

// `ardevo --search QUERY`: the ranked results, one a line,
// KIND<TAB>TARGET<TAB>TITLE; 0 when something was found, 1 when nothing was.
int printSearch(const QString &query);

} // namespace ardevo
