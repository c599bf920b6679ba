/*
 * Answers questions about a content model: which row, text layer or reading goes with a name,
 * where a page can lead, and which named children a layer has or a reading relies on. Nothing here
 * changes the model. An unknown name gives null or an empty result, and the pointers returned
 * refer into the model's own containers, so they hold only while those stay unchanged.
 */
#include "core/contentmodel.h"

namespace ardevo {

QString PageRow::targetOf(const QString &control) const
{
    for (const ControlRoute &c : controls) {
        if (c.control == control)
            return c.target();
    }
    return {};
}

QStringList TextLayerSource::namedChildren() const
{
    QStringList out;
    for (const ContentLine &line : lines) {
        switch (line.kind) {
        case LineKind::Buttons:
            for (const NamedButton &b : line.buttons)
                out << b.name;
            break;
        case LineKind::Label:
        case LineKind::Field:
        case LineKind::Popup:
        case LineKind::Close: out << line.args.value(0); break;
        default: break;
        }
    }
    return out;
}

QStringList ReadingSetup::expectedChildren() const
{
    QStringList expected{QStringLiteral("enterbtn")};
    if (hasFrame)
        expected << QStringLiteral("redframe");
    if (flagged.kind == ReadingOutcome::Kind::Thermistor)
        expected << QStringLiteral("loval") << QStringLiteral("hival") << QStringLiteral("invalid");
    if (!emptyPrompt.isEmpty() || live != LiveTest::None)
        expected << QStringLiteral("usure");
    // For PartB the target names a child of this page, not a page to open.
    for (const ReadingOutcome *o : {&flagged, &accepted})
        if (o->kind == ReadingOutcome::Kind::PartB)
            expected << o->target;
    if (spiralRange)
        expected << QStringLiteral("ignitorType");
    return expected;
}

// rowIndex holds positions in rows, so the two must be changed together.
const PageRow *ContentModel::row(const QString &page) const
{
    auto it = rowIndex.constFind(page);
    return it == rowIndex.constEnd() ? nullptr : &rows[it.value()];
}

// The first row wins when several share a text layer.
const PageRow *ContentModel::rowForTextLayer(const QString &textlayer) const
{
    for (const PageRow &r : rows)
        if (r.textlayer == textlayer)
            return &r;
    return nullptr;
}

const TextLayerSource *ContentModel::textLayer(const QString &name) const
{
    auto it = layers.constFind(name);
    return it == layers.constEnd() ? nullptr : &it.value();
}

const ReadingSetup *ContentModel::reading(const QString &page) const
{
    for (const ReadingSetup &s : readings)
        if (s.page == page)
            return &s;
    return nullptr;
}

// Lists the flagged outcome, the accepted one, then all targets of each control, repeats kept.
// PartB and Thermistor outcomes stay on the page and add nothing.
QStringList ContentModel::routesOf(const PageRow &row) const
{
    QStringList out;
    if (const ReadingSetup *r = reading(row.name)) {
        for (const ReadingOutcome *o : {&r->flagged, &r->accepted})
            if (!o->page().isEmpty())
                out << o->page();
    }
    for (const ControlRoute &c : row.controls)
        out += c.targets;
    return out;
}

} // namespace ardevo
