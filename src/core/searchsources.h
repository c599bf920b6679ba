#pragma once
#include "core/searchindex.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace ardevo {

struct Catalogues;
struct ContentModel;

// Reads a packaged file by its path inside the package ("art/Gastable.svg",
// "JSON/waterparts200Esp.json"); empty when there is none.
using PackagedFile = std::function<QByteArray(const QString &path)>;

// What the search finds, read from where each thing is written once: the
// families' pages and the fault codes they name (the content documents), the
// reference sheets (their catalogue and the words of their art), the
// lessons (their catalogue) and every row of every parts list (the parts
// catalogue and the lists' files). The kits of the drawings are the parts
// views' own and come from there.
QList<SearchEntry> searchEntries(const ContentModel &content, const Catalogues &catalogues,
                                 const PackagedFile &read);

// The words of an SVG drawing, in document order, each <text> element one
// string (its tspans joined). Only texts with a letter in them: the numbers
// of a table's cells are no words to search by.
QStringList drawingWords(const QByteArray &svg);

} // namespace ardevo
