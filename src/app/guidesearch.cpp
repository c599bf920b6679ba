/*
 * Gathers the entries for the guide's search and answers one query from the command line.
 * printSearch reads the packaged documents and applies the catalogues to them before
 * guideSearchEntries runs, so the entries come from the content as the catalogues leave it.
 */
#include "app/guidesearch.h"

#include "core/catalogues.h"
#include "core/contentreader.h"
#include "core/searchsources.h"
#include "parts/partssearch.h"
#include "shell/guidestate.h"

#include <QFile>
#include <QTextStream>

namespace ardevo {

QList<SearchEntry> guideSearchEntries(const ContentModel &content, const Catalogues &catalogues)
{
    // A packaged file that cannot be opened reads as empty bytes, with no error passed on.
    const auto packaged = [](const QString &path) {
        QFile file(QStringLiteral(":/") + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QList<SearchEntry> entries = searchEntries(content, catalogues, packaged);
    entries << kitSearchEntries(catalogues.parts);
    return entries;
}

int printSearch(const QString &query)
{
    ContentModel content = ContentReader::readFolder(GuideState::packagedFolder());
    const Catalogues &catalogues = Catalogues::packaged();
    catalogues.applyTo(content);
    SearchIndex index;
    QString why;
    QTextStream out(stdout);
    // A failed build exits with 2, apart from the 1 that means nothing was found.
    if (!index.build(guideSearchEntries(content, catalogues), &why)) {
        QTextStream(stderr) << "ardevo: the search index cannot be built: " << why << "\n";
        return 2;
    }
    const QList<SearchHit> hits = index.find(query);
    for (const SearchHit &hit : hits) {
        const SearchEntry &e = index.entry(hit.entry);
        out << SearchIndex::kindName(e.kind) << '\t' << e.target << '\t' << e.title << '\n';
    }
    return hits.isEmpty() ? 1 : 0;
}

} // namespace ardevo
