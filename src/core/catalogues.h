#pragma once
#include "core/lessoncatalogue.h"
#include "core/partscatalogue.h"
#include "core/sectioncatalogue.h"
#include "core/sheetcatalogue.h"

namespace ardevo {

struct ContentModel;

// Everything one guide reads from assets/catalogues/: the usage sections,
// the how-to lessons, the reference sheets and the parts catalogue. A guide
// uses the packaged ones; a test may give it its own.
struct Catalogues {
    SectionCatalogue sections;
    LessonCatalogue lessons;
    SheetCatalogue sheets;
    PartsCatalogue parts;

    static const Catalogues &packaged();

    // What the catalogues say about the documents' pages: each lesson's page
    // is counted under its section, and each sheet's button is a control of
    // its menu's row, leading to the sheet's viewer. Applying twice changes
    // nothing more.
    void applyTo(ContentModel &model) const;
};

} // namespace ardevo
