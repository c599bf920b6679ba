#include "shell/validation.h"

#include "platform/control.h"
#include "platform/display.h"
#include "shell/guidestate.h"
#include "shell/steppage.h"
#include "shell/textlayer.h"

#include <QGraphicsScene>
#include <QSet>
#include <memory>

namespace ardevo {

namespace {

QString docOf(const PageRow &row) { return row.source.document; }

bool declares(const ContentModel &model, const QString &doc)
{
    auto inDoc = [&doc](const auto &table) {
        for (const Declared &d : table)
            if (d.source.document == doc)
                return true;
        return false;
    };
    for (const ReadingSetup &r : model.readings)
        if (r.source.document == doc)
            return true;
    return inDoc(model.navtitles) || inDoc(model.counted) || !model.later.value(doc).isEmpty();
}

// The document-level lines of one document: counted pages use a usage key the
// counter knows, reading setups belong to a page row, later pages do not exist yet.
QStringList checkDeclarations(const ContentLibrary &content, const PageRegistry &registry, const QString &doc)
{
    const ContentModel &model = content.model();
    QStringList problems;
    for (auto it = model.counted.constBegin(); it != model.counted.constEnd(); ++it) {
        if (it->source.document == doc && !content.usageKeys().contains(it->value))
            problems << it->source.text() + QStringLiteral(": %1 is counted under %2, which is not one of the usage sections (%3)")
                                                .arg(it.key(), it->value, content.usageKeys().join(QStringLiteral(", ")));
    }
    for (const ReadingSetup &r : model.readings) {
        if (r.source.document != doc)
            continue;
        if (!model.row(r.page))
            problems << r.source.text() + QStringLiteral(": reading %1 has no page row").arg(r.page);
        if (r.rect.isEmpty())
            problems << r.source.text() + QStringLiteral(": reading %1 has no field rectangle").arg(r.page);
    }
    for (const Declared &later : model.later.value(doc)) {
        if (registry.has(later.value) || model.row(later.value))
            problems << later.source.text() + QStringLiteral(": %1 is declared later but exists now; remove the line").arg(later.value);
    }
    return problems;
}

QList<Control *> armedControls(QGraphicsItem *root)
{
    QList<Control *> out;
    QList<QGraphicsItem *> stack{root};
    while (!stack.isEmpty()) {
        QGraphicsItem *at = stack.takeLast();
        if (auto *obj = at->toGraphicsObject())
            if (auto *c = qobject_cast<Control *>(obj); c && c->isArmed())
                out << c;
        stack += at->childItems();
    }
    return out;
}

} // namespace

QStringList validateDocuments(GuideState &state, const QStringList &documents)
{
    const ContentLibrary &content = state.content;
    const PageRegistry &registry = state.registry;
    const ContentModel &model = content.model();
    QStringList problems;
    for (const QString &e : content.errors()) {
        if (documents.contains(e.section(QLatin1Char(':'), 0, 0)))
            problems << e;
    }
    for (const QString &doc : documents)
        problems += checkDeclarations(content, registry, doc);

    const QList<PageRow> rows = content.rows();
    QHash<QString, QList<const PageRow *>> byDoc;
    for (const PageRow &row : rows)
        byDoc[docOf(row)] << &row;

    QGraphicsScene scratch;
    for (const QString &doc : documents) {
        const auto family = byDoc.value(doc);
        if (family.isEmpty()) {
            if (!declares(model, doc))
                problems << doc + QStringLiteral(": no page rows");
            continue;
        }
        QSet<QString> later;
        for (const Declared &d : model.later.value(doc))
            later.insert(d.value);
        QSet<QString> inFamily;
        for (const PageRow *row : family)
            inFamily.insert(row->name);

        // Reachable from the first page, or from a control of another family.
        QSet<QString> reached;
        QStringList queue{family.first()->name};
        for (const PageRow *row : family)
            if (row->entry)
                queue << row->name;
        for (const PageRow &other : rows) {
            if (docOf(other) == doc)
                continue;
            for (const QString &t : model.routesOf(other))
                if (inFamily.contains(t))
                    queue << t;
        }
        while (!queue.isEmpty()) {
            const QString name = queue.takeFirst();
            if (reached.contains(name) || !inFamily.contains(name))
                continue;
            reached.insert(name);
            queue += model.routesOf(*content.row(name));
        }

        for (const PageRow *row : family) {
            const QString at = row->source.text() + QStringLiteral(": ") + row->name;
            if (!reached.contains(row->name))
                problems << at + QStringLiteral(" cannot be reached from ") + family.first()->name;
            auto check = [&](const QString &from, const QString &t) {
                if (!registry.has(t) && !later.contains(t))
                    problems << at + QStringLiteral(": %1 leads to %2, which no page provides (nor a later line)").arg(from, t);
            };
            for (const Route &c : row->controls)
                for (const QString &t : c.targets)
                    check(c.control, t);
            if (const ReadingSetup *r = model.reading(row->name))
                for (const ReadingOutcome *o : {&r->flagged, &r->accepted})
                    if (!o->page().isEmpty())
                        check(QStringLiteral("Enter"), o->page());
            if (!registry.has(row->name)) {
                problems << at + QStringLiteral(" is not registered (a row marked class needs its C++ page)");
                continue;
            }

            std::unique_ptr<Page> page(registry.create(row->name));
            auto *step = dynamic_cast<StepPage *>(page.get());
            QStringList wanted;
            for (const Route &c : row->controls)
                wanted << c.control;
            wanted += registry.expected(row->name);
            scratch.addItem(page.get()); // shown once, as the host would
            for (const QString &child : std::as_const(wanted)) {
                if (!findNamed(page.get(), child))
                    problems << at + QStringLiteral(": named child %1 is missing from %2").arg(child, row->textlayer);
            }
            if (row->isEndPage() && registry.expected(row->name).isEmpty()) {
                for (Control *c : armedControls(page.get()))
                    problems << at + QStringLiteral(": end page arms %1").arg(c->objectName());
            }
            if (step && step->textlayer) {
                if (auto *layer = qobject_cast<TextLayer *>(step->textlayer))
                    for (const QString &o : layer->overflows)
                        problems << at + QStringLiteral(": words do not fit, ") + o;
            } else if (!row->textlayer.isEmpty() && step) {
                problems << at + QStringLiteral(": text layer %1 has no words or art").arg(row->textlayer);
            }
            scratch.removeItem(page.get());
        }
    }
    return problems;
}

QStringList validateContent(GuideState &state) { return validateDocuments(state, state.content.documents()); }

} // namespace ardevo
