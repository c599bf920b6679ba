/*
 * Gathers content problems as lines of text; an empty list means that nothing was found.
 * validateDocuments groups page rows by source document into families and takes each family
 * through declarations, reachability, terms, facts, routes and the built pages. validateCatalogues
 * builds the pages that lessons and sheets name, then runs the checks added through
 * addValidationCheck, while validatePackagedFacts reads drawings and parts lists from the
 * resources. Checks add to the list and carry on, so one run shows many problems. Built pages
 * share a scratch scene, one page in it at a time.
 */
#include "shell/validation.h"

#include "render/dragscroll.h"
#include "render/scheme.h"

#include "core/cataloguechecks.h"
#include "core/factchecks.h"
#include "render/control.h"
#include "render/display.h"
#include "runtime/assetreader.h"
#include "shell/contentchecks.h"
#include "shell/guidestate.h"
#include "shell/steppage.h"
#include "shell/textlayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <memory>

namespace ardevo {

namespace {

QString docOf(const PageRow &row)
{
    return row.source.document;
}

// Tells a document that has no page rows but still declares something from one that gives nothing
// at all; validateDocuments reports only the second kind.
bool declares(const ContentModel &model, const QString &doc)
{
    // Generic, so that it takes any table whose iteration yields Declared values.
    auto inDoc = [&doc](const auto &table) {
        for (const Declared &d : table)
            if (d.source.document == doc)
                return true;
        return false;
    };
    for (const ReadingSetup &r : model.readings)
        if (r.source.document == doc)
            return true;
    // The later lines are keyed by document already, so a lookup does where the other tables need
    // a scan.
    return inDoc(model.navtitles) || inDoc(model.counted) || !model.later.value(doc).isEmpty();
}

// The document-level lines of one document: counted pages use a usage key the
// counter knows, reading setups belong to a page row, later pages do not exist yet.
QStringList checkDeclarations(const ContentLibrary &content, const PageRegistry &registry, const QString &doc)
{
    const ContentModel &model = content.model();
    QStringList problems;
    // Walked by iterator because the message needs the key, the counted page, as well as its
    // value, the usage key.
    for (auto it = model.counted.constBegin(); it != model.counted.constEnd(); ++it) {
        if (it->source.document == doc && !content.usageKeys().contains(it->value))
            problems << it->source.text() +
                            QStringLiteral(
                                ": %1 is counted under %2, which is not one of the usage sections (%3)")
                                .arg(it.key(), it->value, content.usageKeys().join(QStringLiteral(", ")));
    }
    for (const ReadingSetup &r : model.readings) {
        if (r.source.document != doc)
            continue;
        // This test and the next are independent: a reading with neither a row nor a rectangle
        // gives two problems.
        if (!model.row(r.page))
            problems << r.source.text() + QStringLiteral(": reading %1 has no page row").arg(r.page);
        if (r.rect.isEmpty())
            problems << r.source.text() + QStringLiteral(": reading %1 has no field rectangle").arg(r.page);
        // An overlay's words and card come from its row.
        for (const ReadingOutcome *o : {&r.flagged, &r.accepted})
            if (o->kind == ReadingOutcome::Kind::Overlay && !model.row(o->target))
                problems << r.source.text() + QStringLiteral(": overlay %1 has no page row").arg(o->target);
    }
    // A later line excuses a missing target in checkRoutes. Left in place once the page exists, it
    // would go on hiding a broken route if that page were removed again.
    for (const Declared &later : model.later.value(doc)) {
        if (registry.has(later.value) || model.row(later.value))
            problems << later.source.text() +
                            QStringLiteral(": %1 is declared later but exists now; remove the line")
                                .arg(later.value);
    }
    return problems;
}

// Walks the whole item tree under root, root included, with a stack of its own instead of
// recursion. The result follows the stack, not the drawing order.
QList<Control *> armedControls(QGraphicsItem *root)
{
    QList<Control *> out;
    QList<QGraphicsItem *> stack{root};
    while (!stack.isEmpty()) {
        QGraphicsItem *at = stack.takeLast();
        // Plain graphics items give null here and are not collected, but their children are still
        // walked, so a control inside a plain group is found.
        if (auto *obj = at->toGraphicsObject())
            if (auto *c = qobject_cast<Control *>(obj); c && c->isArmed())
                out << c;
        stack += at->childItems();
    }
    return out;
}

// The words of a family's text layers, each layer once.
template <typename Fn>
QStringList overLayers(const ContentLibrary &content, const QList<const PageRow *> &family, Fn fn)
{
    // Several rows may name the same text layer; without the set of seen names, each problem in it
    // would be repeated for every such row.
    QStringList out;
    QSet<QString> seen;
    for (const PageRow *row : family) {
        if (seen.contains(row->textlayer))
            continue;
        seen.insert(row->textlayer);
        if (const TextLayerSource *layer = content.textLayer(row->textlayer))
            out += fn(*layer);
    }
    return out;
}

QStringList factProblems(const ContentLibrary &content, const QList<const PageRow *> &family)
{
    const FactChecker checker(FactBase::packaged());
    return overLayers(content, family,
                      [&checker](const TextLayerSource &l) { return checkFacts(l, checker); });
}

QStringList termProblems(const ContentLibrary &content, const QList<const PageRow *> &family)
{
    const TermRules &rules = TermRules::packaged();
    // The rules' own errors lead the list, so they show even when no layer breaks a rule.
    QStringList out = rules.errors;
    out += overLayers(content, family, [&rules](const TextLayerSource &l) { return checkTerms(l, rules); });
    return out;
}

// The pages of one family a technician can reach: from its first page, its
// entry pages, and every page another family's controls lead to.
QSet<QString> reachable(const ContentModel &model, const QString &doc, const QList<const PageRow *> &family)
{
    // A breadth-first walk over routes, kept inside the family. With rows A, B and C, where A
    // leads to B and B back to A, the queue starts with A, reaches B, and drops the second A as
    // already reached. C stays unreached unless it is an entry page or another document's page
    // leads to it.
    QSet<QString> inFamily;
    for (const PageRow *row : family)
        inFamily.insert(row->name);
    // The family must not be empty; validateDocuments passes over documents without rows before it
    // calls this.
    QStringList queue{family.first()->name};
    for (const PageRow *row : family)
        if (row->entry)
            queue << row->name;
    // Routes from other documents count as starting points whether or not the page they leave from
    // can itself be reached.
    for (const PageRow &other : model.rows) {
        if (docOf(other) == doc)
            continue;
        for (const QString &t : model.routesOf(other))
            if (inFamily.contains(t))
                queue << t;
    }
    QSet<QString> reached;
    while (!queue.isEmpty()) {
        const QString name = queue.takeFirst();
        // The family test also makes the lookup below sound: a name that passes it came from a
        // row, so model.row finds one.
        if (reached.contains(name) || !inFamily.contains(name))
            continue;
        reached.insert(name);
        queue += model.routesOf(*model.row(name));
    }
    return reached;
}

// Every control target and Enter outcome of a row exists, or the document
// says it comes later.
QStringList checkRoutes(const ContentModel &model, const PageRegistry &registry, const QSet<QString> &later,
                        const PageRow &row, const QString &at)
{
    QStringList problems;
    // A target passes if the registry has it or if this row's own document declares it later; a
    // later line in another document does not help.
    auto check = [&](const QString &from, const QString &t) {
        if (!registry.has(t) && !later.contains(t))
            problems << at + QStringLiteral(": %1 leads to %2, which no page provides (nor a later line)")
                                 .arg(from, t);
    };
    for (const ControlRoute &c : row.controls)
        for (const QString &t : c.targets)
            check(c.control, t);
    // A page without a reading setup has no Enter outcomes, and an outcome whose page is empty
    // leads nowhere, so neither is checked.
    if (const ReadingSetup *r = model.reading(row.name))
        for (const ReadingOutcome *o : {&r->flagged, &r->accepted})
            if (!o->page().isEmpty())
                check(QStringLiteral("Enter"), o->page());
    return problems;
}

// The page as its row makes it, shown once as the host would: every named
// child it needs is there, an end page arms nothing, its words fit and read
// as drawn.
QStringList checkPage(const PageRegistry &registry, QGraphicsScene &scratch, const PageRow &row,
                      const QString &at)
{
    QStringList problems;
    std::unique_ptr<Page> page(registry.create(row.name));
    if (!page)
        return {at + QStringLiteral(": the page cannot be made")};
    // Null for a page that is not a StepPage. Such a page is still checked for its named children
    // and armed controls, but not for overflow or legibility.
    auto *step = dynamic_cast<StepPage *>(page.get());
    QStringList wanted;
    for (const ControlRoute &c : row.controls)
        wanted << c.control;
    // The row's controls and the children the registry expects are looked up alike, so a name in
    // both lists is reported twice when missing.
    wanted += registry.expected(row.name);
    scratch.addItem(page.get());
    for (const QString &child : std::as_const(wanted)) {
        if (!findNamed(page.get(), child))
            problems << at + QStringLiteral(": named child %1 is missing from %2").arg(child, row.textlayer);
    }
    // An end page for which the registry expects named children is exempt from this test.
    if (row.isEndPage() && registry.expected(row.name).isEmpty()) {
        for (Control *c : armedControls(page.get()))
            problems << at + QStringLiteral(": end page arms %1").arg(c->objectName());
    }
    if (step && step->textlayer) {
        if (auto *layer = qobject_cast<TextLayer *>(step->textlayer))
            for (const QString &o : layer->overflows)
                problems << at + QStringLiteral(": words do not fit, ") + o;
        // A page that scrolls is read whole, as far down as its words go.
        if (DragScroll *scroll = step->scroller())
            scroll->setFlag(QGraphicsItem::ItemClipsChildrenToShape, false);
        problems += checkLegibility(page.get(), step->bands(), at);
    } else if (!row.textlayer.isEmpty() && step) {
        // Reached when the row names a text layer but the step page holds none; a row with an
        // empty layer name is accepted.
        problems << at + QStringLiteral(": text layer %1 has no words or art").arg(row.textlayer);
    }
    // removeItem gives ownership back to the caller, so the unique_ptr alone deletes the page and
    // the shared scene is free for the next one. A return added between addItem and here would
    // skip this.
    scratch.removeItem(page.get());
    return problems;
}

} // namespace

// These warnings are kept apart from the problems: neither validateDocuments nor validateContent
// includes them.
QStringList writerWarnings(GuideState &state, const QStringList &documents)
{
    const ContentLibrary &content = state.content;
    const TermRules &rules = TermRules::packaged();
    QHash<QString, QList<const PageRow *>> byDoc;
    // byDoc keeps pointers into this list, so it has to be a local that lives, unchanged, until
    // the layers have been read.
    const QList<PageRow> rows = content.rows();
    for (const PageRow &row : rows)
        byDoc[docOf(row)] << &row;
    QStringList out;
    for (const QString &doc : documents)
        out += overLayers(content, byDoc.value(doc),
                          [&rules](const TextLayerSource &l) { return imperativeWarnings(l, rules); });
    return out;
}

QStringList validateDocuments(GuideState &state, const QStringList &documents)
{
    const ContentModel &model = state.content.model();
    const PageRegistry &registry = state.registry;
    QStringList problems;
    // The part before the first colon is taken as the document: "a.txt:12: bad" counts for
    // "a.txt". Errors of documents that were not asked for are left out.
    for (const QString &e : model.errors) {
        if (documents.contains(e.section(QLatin1Char(':'), 0, 0)))
            problems << e;
    }
    // The pointers go into model.rows, which must not change during the run. Rows keep the model's
    // order, so a family's first page is its earliest row there.
    QHash<QString, QList<const PageRow *>> byDoc;
    for (const PageRow &row : model.rows)
        byDoc[docOf(row)] << &row;

    QGraphicsScene scratch;
    for (const QString &doc : documents) {
        problems += checkDeclarations(state.content, registry, doc);
        const auto family = byDoc.value(doc);
        if (family.isEmpty()) {
            // Having no rows is a problem only if the document declares nothing either; in both
            // cases the row checks below are skipped.
            if (!declares(model, doc))
                problems << doc + QStringLiteral(": no page rows");
            continue;
        }
        QSet<QString> later;
        for (const Declared &d : model.later.value(doc))
            later.insert(d.value);
        const QSet<QString> reached = reachable(model, doc, family);
        problems += termProblems(state.content, family);
        problems += factProblems(state.content, family);
        for (const PageRow *row : family) {
            const QString at = row->source.text() + QStringLiteral(": ") + row->name;
            if (!reached.contains(row->name))
                problems << at + QStringLiteral(" cannot be reached from ") + family.first()->name;
            problems += checkRoutes(model, registry, later, *row, at);
            // Only a registered page is built; the routes above are checked either way, since they
            // need just the row.
            if (!registry.has(row->name))
                problems << at + QStringLiteral(" is not registered (a row marked class needs its C++ page)");
            else
                problems += checkPage(registry, scratch, *row, at);
        }
    }
    return problems;
}

QStringList validatePackagedFacts()
{
    const FactChecker checker(FactBase::packaged());
    QStringList problems;
    // entryList gives bare file names, so the resource folder is put in front again for opening,
    // and a shorter "art/" path is used in messages.
    const QStringList drawings =
        QDir(QStringLiteral(":/art")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString &name : drawings) {
        QFile f(QStringLiteral(":/art/") + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray svg = f.readAll();
        const QString file = QStringLiteral("art/") + name;
        // Facts are checked on the drawing as stored, words on the drawing adapted to the current
        // scheme.
        problems += checkDrawingFacts(svg, file, checker);
        // Pictures of the pages are read at the size each page draws them
        // (checkLegibility); the rest is shown at the stage's own scale.
        if (!name.startsWith(QLatin1String("pic_")))
            problems += checkDrawingWords(Scheme::current().adaptSvg(svg), file, 1, 19);
    }
    const QStringList lists =
        QDir(QStringLiteral(":/JSON")).entryList({QStringLiteral("*.json")}, QDir::Files);
    QHash<QString, QPair<QString, QString>> described; // part number: description, where
    for (const QString &name : lists) {
        QFile f(QStringLiteral(":/JSON/") + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray json = f.readAll();
        problems += checkPartsListFacts(json, QStringLiteral("JSON/") + name, checker);
        // One part number, one description, in every list.
        const QJsonArray entries = QJsonDocument::fromJson(json).array();
        // Each list is an array of arrays of part objects. Qt's JSON getters turn a value of
        // another shape into an empty array or string, so it drops out at the empty number test
        // below.
        for (const QJsonValue &e : entries)
            for (const QJsonValue &r : e.toArray()) {
                const QString number = r[QLatin1String("partnum")].toString();
                const QString part = r[QLatin1String("part")].toString().trimmed();
                if (number.isEmpty() || number.startsWith(QLatin1String("ver ")) ||
                    part.startsWith(QLatin1String("Incluido")))
                    continue;
                // The first description met becomes the reference. If a.json calls a number "Pump"
                // and b.json calls it "Valve", the problem is reported against b.json and points
                // to a.json; a third list with "Pump" passes.
                const auto known = described.constFind(number);
                if (known == described.constEnd())
                    described.insert(number, {part, QStringLiteral("JSON/") + name});
                else if (known->first != part)
                    problems << QStringLiteral("JSON/%1: %2 is \"%3\" here and \"%4\" in %5")
                                    .arg(name, number, part, known->first, known->second);
            }
    }
    return problems;
}

namespace {

QList<ValidationCheck> &libraryChecks()
{
    // A function-local static is made on first use, so checks can be added during static
    // initialisation in other files, whatever order those run in.
    static QList<ValidationCheck> checks;
    return checks;
}

// Tries the resolved path first and the on-disk one if that does not exist. A file that cannot be
// opened gives nullopt, while an empty file gives an empty array, so the caller can tell them
// apart.
std::optional<QByteArray> readPackaged(const QString &path)
{
    QString file = AssetReader::resolve(path);
    if (!QFileInfo::exists(file))
        file = AssetReader::onDisk(path);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// A page a catalogue makes, made once: it is there and has what it needs.
QStringList checkMadePage(const PageRegistry &registry, QGraphicsScene &scratch, const QString &page,
                          const QStringList &children, const QString &at)
{
    // Asking the registry first separates a page nobody provides from one that is registered but
    // comes back null.
    if (!registry.has(page))
        return {at + QStringLiteral(": no page class makes %1").arg(page)};
    std::unique_ptr<Page> made(registry.create(page));
    if (!made)
        return {at + QStringLiteral(": %1 cannot be made").arg(page)};
    QStringList problems;
    scratch.addItem(made.get());
    for (const QString &child : children)
        if (!findNamed(made.get(), child))
            problems << at + QStringLiteral(": %1 has no named child %2").arg(page, child);
    scratch.removeItem(made.get());
    return problems;
}

} // namespace

// The constant result lets a call serve as the initialiser of a static variable, which is a way to
// add a check before main runs. Checks run in the order they were added.
bool addValidationCheck(ValidationCheck check)
{
    libraryChecks() << std::move(check);
    return true;
}

QStringList validateCatalogues(GuideState &state)
{
    const Catalogues &c = state.catalogues;
    const PageRegistry &registry = state.registry;
    QStringList problems = checkCatalogues(c, state.content.model(), &readPackaged);
    QGraphicsScene scratch;
    // The lessons' index is a page class, not a row: its buttons are checked
    // here; the sheets' buttons are controls of their menus' rows.
    for (const Lesson &l : c.lessons.lessons()) {
        problems += checkMadePage(registry, scratch, l.page, registry.expected(l.page), l.source.text());
        // The menu must hold this lesson's button, so it is built anew for each lesson: three
        // lessons on one menu build it three times.
        problems += checkMadePage(registry, scratch, l.menu, {l.button}, l.source.text());
    }
    for (const Sheet &s : c.sheets.sheets())
        problems += checkMadePage(registry, scratch, s.viewer, registry.expected(s.viewer), s.source.text());
    // Added checks run last and get the whole state, not just the catalogues.
    for (const ValidationCheck &check : std::as_const(libraryChecks()))
        problems += check(state);
    return problems;
}

QStringList validateContent(GuideState &state)
{
    return validateDocuments(state, state.content.documents()) + validateCatalogues(state) +
           validatePackagedFacts();
}

} // namespace ardevo
