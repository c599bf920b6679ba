/*
 * Builds search entries from the parts catalogue by walking its lists, the sizes of each, the kits
 * in that drawing's layout and the lines of each kit's text. An entry pairs what the search shows
 * with the page, target and parameters that lead back to the kit. Nothing is kept between calls.
 */
#include "parts/partssearch.h"

#include "core/partscatalogue.h"
#include "parts/drawinglayout.h"

#include <QSet>

namespace ardevo {

QList<SearchEntry> kitSearchEntries(const PartsCatalogue &catalogue)
{
    QList<SearchEntry> out;
    QSet<QString> seen;
    const QString marker = QStringLiteral(", part# ");
    for (const PartsListEntry &list : catalogue.lists()) {
        const std::optional<ViewKind> kind = viewKindOf(list.drawing);
        if (!kind)
            continue;
        for (const auto &[model, group] : list.sizes) {
            for (const DrawingLayout::Kit &kit : DrawingLayout::of(*kind).kits) {
                for (const QString &line : kit.text(group).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    // The last marker splits the line, so a description may hold the marker too:
                    // "Valve, part# 12" gives "Valve" and "12". A line without it yields no entry.
                    const qsizetype at = line.lastIndexOf(marker);
                    if (at < 0)
                        continue;
                    const QString description = line.left(at).trimmed();
                    const QString number = line.mid(at + marker.size()).trimmed();
                    // A kit the same for every size is one result, named by its line.
                    const QString key = list.drawing + kit.button + number;
                    // The key holds no size, so a repeated number keeps the label and model of the
                    // first size that reached it, while another number for the same kit gets its
                    // own entry.
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                    SearchEntry e;
                    e.kind = SearchEntry::Kind::Kit;
                    e.page = list.drawing;
                    e.target = list.drawing + QLatin1Char('#') + kit.button;
                    e.title = description;
                    e.where = list.line + QStringLiteral(" · ") + catalogue.label(group);
                    e.text = number;
                    e.codes = {number};
                    e.params = {{QStringLiteral("plist"), list.file},
                                {QStringLiteral("model"), model},
                                {QStringLiteral("system"), list.system},
                                {QStringLiteral("kit"), kit.button}};
                    out << e;
                }
            }
        }
    }
    return out;
}

} // namespace ardevo
