#include "shell/validation.h"

#include "platform/control.h"
#include "platform/display.h"
#include "shell/contentchecks.h"
#include "shell/contentlibrary.h"
#include "shell/pageregistry.h"
#include "shell/steppage.h"
#include "shell/textlayer.h"

#include <QGraphicsScene>
#include <QSet>
#include <memory>

namespace ardevo {

namespace {

QStringList targetsOf(const QString &target)
{
    QStringList out;
    for (const QString &t : target.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << t.trimmed();
    return out;
}

QString docOf(const PageRow &row) { return row.source.section(QLatin1Char(':'), 0, 0); }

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

// The words of a family's text layers, each layer once.
template <typename Fn>
QStringList overLayers(const ContentLibrary &content, const QList<const PageRow *> &family, Fn fn)
{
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

QStringList termProblems(const ContentLibrary &content, const QList<const PageRow *> &family)
{
    const TermRules &rules = TermRules::packaged();
    QStringList out = rules.errors;
    out += overLayers(content, family, [&rules](const TextLayerSource &l) { return checkTerms(l, rules); });
    return out;
}

} // namespace

QStringList writerWarnings(const QStringList &documents)
{
    const ContentLibrary &content = ContentLibrary::instance();
    const TermRules &rules = TermRules::packaged();
    QHash<QString, QList<const PageRow *>> byDoc;
    const QList<PageRow> rows = content.rows();
    for (const PageRow &row : rows)
        byDoc[docOf(row)] << &row;
    QStringList out;
    for (const QString &doc : documents)
        out += overLayers(content, byDoc.value(doc), [&rules](const TextLayerSource &l) { return imperativeWarnings(l, rules); });
    return out;
}

QStringList validateDocuments(const QStringList &documents)
{
    ContentLibrary &content = ContentLibrary::instance();
    PageRegistry &registry = PageRegistry::instance();
    QStringList problems;
    for (const QString &e : content.errors()) {
        if (documents.contains(e.section(QLatin1Char(':'), 0, 0)))
            problems << e;
    }

    const QList<PageRow> rows = content.rows();
    QHash<QString, QList<const PageRow *>> byDoc;
    for (const PageRow &row : rows)
        byDoc[docOf(row)] << &row;

    QGraphicsScene scratch;
    for (const QString &doc : documents) {
        const auto family = byDoc.value(doc);
        if (family.isEmpty()) {
            problems << doc + QStringLiteral(": no page rows");
            continue;
        }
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
            for (const auto &c : other.controls)
                for (const QString &t : targetsOf(c.second))
                    if (inFamily.contains(t))
                        queue << t;
        }
        while (!queue.isEmpty()) {
            const QString name = queue.takeFirst();
            if (reached.contains(name) || !inFamily.contains(name))
                continue;
            reached.insert(name);
            for (const auto &c : content.row(name)->controls)
                queue += targetsOf(c.second);
        }

        problems += termProblems(content, family);
        for (const PageRow *row : family) {
            const QString at = row->source + QStringLiteral(": ") + row->name;
            if (!reached.contains(row->name))
                problems << at + QStringLiteral(" cannot be reached from ") + family.first()->name;
            for (const auto &c : row->controls) {
                for (const QString &t : targetsOf(c.second)) {
                    if (!registry.has(t) && !registry.isKnownLater(t))
                        problems << at + QStringLiteral(": %1 leads to %2, which no page provides").arg(c.first, t);
                }
            }
            if (!registry.has(row->name)) {
                problems << at + QStringLiteral(" is not registered (a row marked class needs its C++ page)");
                continue;
            }

            std::unique_ptr<Page> page(registry.create(row->name));
            auto *step = dynamic_cast<StepPage *>(page.get());
            QStringList wanted;
            for (const auto &c : row->controls)
                wanted << c.first;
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
                problems += checkLegibility(page.get(), step->bands(), at);
            } else if (!row->textlayer.isEmpty() && step) {
                problems << at + QStringLiteral(": text layer %1 has no words or art").arg(row->textlayer);
            }
            scratch.removeItem(page.get());
        }
    }
    return problems;
}

QStringList validateContent() { return validateDocuments(ContentLibrary::instance().documents()); }

} // namespace ardevo
