#pragma once
#include <QStringList>

namespace ardevo {

class GuideState;

// Checks the family tables and page words as packaged: every control target
// resolves (or is a page a later part provides), every page of a family is
// reachable from its first page, end pages arm nothing, every named child a
// page expects exists, and every band's words fit. Returns the problems found.
QStringList validateContent(GuideState &state);

// The same, for the rows of the given documents only (file names as loaded).
QStringList validateDocuments(GuideState &state, const QStringList &documents);

} // namespace ardevo
