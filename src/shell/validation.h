#pragma once
#include <QStringList>
#include <functional>

namespace ardevo {

class GuideState;

// Checks the family tables and page words as packaged: every control target
// resolves (or is a page a later part provides), every page of a family is
// reachable from its first page, end pages arm nothing, every named child a
// page expects exists, every band's words fit, every page reads as drawn
// (contrast, clearance from band edges, no overlaps, cards on the screen) and
// no words use a variant the glossary forbids. Returns the problems found.
// It also checks the catalogues against the documents and the files
// (validateCatalogues).
QStringList validateContent(GuideState &state);

// The catalogues of the guide against its documents, pages and packaged
// files (core/cataloguechecks.h), and every page a catalogue makes: it is
// registered and has the named children it needs, and its opener's art has
// its button; plus what the page libraries add (addValidationCheck).
QStringList validateCatalogues(GuideState &state);

// A check a page library adds to validateCatalogues, for what only it knows
// (the parts library: every parts list's drawing is a view it draws).
// Registered at static initialisation.
using ValidationCheck = std::function<QStringList(GuideState &state)>;
bool addValidationCheck(ValidationCheck check);

// The same, for the rows of the given documents only (file names as loaded).
QStringList validateDocuments(GuideState &state, const QStringList &documents);

// The drawings, sheets and parts lists as packaged: every fact they state is
// the fact base's, and the words of every drawing are large and dark enough
// to read where they are drawn. Part of validateContent.
QStringList validatePackagedFacts();

// Lines of the given documents that ask for more than one action, for the
// writer to read; the guide works with them, so they fail nothing.
QStringList writerWarnings(GuideState &state, const QStringList &documents);

} // namespace ardevo
