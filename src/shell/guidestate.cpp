#include "shell/guidestate.h"

#include "core/log.h"
#include "shell/panelstack.h"
#include "shell/steppage.h"

namespace ardevo {

GuideState::GuideState(const Catalogues &c) : catalogues(c), content(symbols), registry(*this)
{
    content.setUsageKeys(catalogues.sections.keys());
    // Text layers written in the documents are art like any other, so a page
    // may name one where it would name an SVG symbol.
    symbols.addProvider([this](const QString &s) { return content.textLayer(s) != nullptr; },
                        [this](const QString &s) -> QGraphicsObject * {
                            const PageRow *r = content.rowForTextLayer(s);
                            QList<QRectF> bands;
                            if (r) {
                                const auto rects = ClassB2::layout(r->panels, r->heights);
                                for (int i = 0; i < r->panels; ++i)
                                    bands << rects[i];
                            } else {
                                bands << QRectF(0, 0, 640, ClassB2::fullHeight);
                            }
                            return content.buildTextLayer(s, bands);
                        });
}

void GuideState::load(const QString &folder)
{
    content.load(folder);
    loaded();
}

void GuideState::load(ContentModel documents)
{
    content.adopt(std::move(documents));
    loaded();
}

void GuideState::loaded()
{
    for (const QString &e : content.errors())
        qCWarning(diag).noquote() << e;
    content.apply(catalogues);
    registerPages();
}

void GuideState::addDocument(const QString &text, const QString &name)
{
    content.parse(text, name);
    content.apply(catalogues);
    registerPages();
}

void GuideState::registerPages()
{
    const ContentModel &model = content.model();
    // Reading pages and the overlays they add are one class each, set up by
    // their document; a row says which page they are.
    for (const ReadingSetup &setup : model.readings) {
        registry.addOfKind(setup.page, QStringLiteral("reading"), setup.expectedChildren());
        for (const ReadingOutcome *o : {&setup.flagged, &setup.accepted})
            if (o->kind == ReadingOutcome::Kind::Overlay)
                registry.addOfKind(o->target, QStringLiteral("overlay"));
    }
    // The lessons and the sheets are one class each, set up by their catalogue.
    if (PageRegistry::hasKind(QStringLiteral("lesson")))
        for (const Lesson &l : catalogues.lessons.lessons())
            registry.addOfKind(l.page, QStringLiteral("lesson"), {QStringLiteral("pausebtn")});
    if (PageRegistry::hasKind(QStringLiteral("sheet")))
        for (const Sheet &s : catalogues.sheets.sheets())
            registry.addOfKind(
                s.viewer, QStringLiteral("sheet"),
                {QStringLiteral("container"), QStringLiteral("metric"), s.sheet, QStringLiteral("xout")});
    // Every other row without a class is a plain step page.
    for (const PageRow &row : model.rows) {
        if (row.hasClass || registry.has(row.name))
            continue;
        const QString name = row.name;
        registry.add(name, [name](GuideState &state, const Route &) -> Page * { return new StepPage(state, name); });
    }
}

} // namespace ardevo
