/*
 * Builds the packaged set of catalogues once, and merges lessons and sheets into a content model
 * without replacing what the documents already say.
 */
#include "core/catalogues.h"

#include "core/contentmodel.h"

namespace ardevo {

const Catalogues &Catalogues::packaged()
{
    static const Catalogues catalogues{SectionCatalogue::packaged(), LessonCatalogue::packaged(),
                                       SheetCatalogue::packaged(), PartsCatalogue::packaged()};
    return catalogues;
}

void Catalogues::applyTo(ContentModel &model) const
{
    // A page the documents count keeps their section. A new count carries the lesson's source, by
    // which checkSections tells the two apart.
    for (const Lesson &l : lessons.lessons())
        if (!model.counted.contains(l.page))
            model.counted.insert(l.page, Declared{l.section, l.source});
    for (const Sheet &s : sheets.sheets()) {
        const auto at = model.rowIndex.constFind(s.menu);
        if (at == model.rowIndex.constEnd())
            continue; // the validation names the opener that has no row
        PageRow &menu = model.rows[at.value()];
        const bool there = std::any_of(menu.controls.cbegin(), menu.controls.cend(),
                                       [&s](const ControlRoute &r) { return r.control == s.button; });
        // A button already on the row keeps its route.
        if (!there)
            menu.controls << ControlRoute{s.button, {s.viewer}, s.source};
    }
}

} // namespace ardevo
