#include "shell/contentlibrary.h"

#include "platform/log.h"
#include "platform/symbollibrary.h"
#include "shell/contentreader.h"
#include "shell/pageregistry.h"
#include "shell/panelstack.h"
#include "shell/steppage.h"
#include "shell/textlayer.h"
#include "shell/textlayout.h"

#include <QDir>
#include <QFile>

namespace ardevo {

ContentLibrary &ContentLibrary::instance()
{
    static ContentLibrary library;
    return library;
}

void ContentLibrary::load(const QString &folder)
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QDir dir(folder);
    const auto files = dir.entryList({QStringLiteral("*.page")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(diag) << "content document cannot be read:" << file;
            continue;
        }
        parse(QString::fromUtf8(f.readAll()), file);
    }
    for (const QString &e : std::as_const(m_model.errors))
        qCWarning(diag).noquote() << e;
    registerRows();
    SymbolLibrary::instance().addProvider(
        [this](const QString &s) { return m_model.layers.contains(s); },
        [this](const QString &s) -> QGraphicsObject * {
            const PageRow *r = rowForTextLayer(s);
            QList<QRectF> bands;
            if (r) {
                const auto rects = ClassB2::layout(r->n, r->t, r->u, r->v);
                for (int i = 0; i < r->n; ++i)
                    bands << rects[i];
            } else {
                bands << QRectF(0, 0, 640, ClassB2::fullHeight);
            }
            return buildTextLayer(s, bands);
        });
}

void ContentLibrary::parse(const QString &text, const QString &sourceName)
{
    ContentReader(m_model).read(text, sourceName);
}

void ContentLibrary::registerRows()
{
    PageRegistry &registry = PageRegistry::instance();
    // Reading pages and the overlays they add are one class each, set up by
    // their document; a row says which page they are.
    for (const ReadingSetup &setup : std::as_const(m_model.readings)) {
        registry.addOfKind(setup.page, QStringLiteral("reading"), setup.expectedChildren());
        for (const ReadingOutcome *o : {&setup.flagged, &setup.accepted})
            if (o->kind == ReadingOutcome::Kind::Overlay)
                registry.addOfKind(o->target, QStringLiteral("overlay"));
    }
    for (const PageRow &row : std::as_const(m_model.rows)) {
        if (row.hasClass)
            continue;
        const PageRow copy = row;
        registry.add(row.name, [copy]() -> Page * { return new StepPage(copy); });
    }
}

const PageRow *ContentLibrary::rowForTextLayer(const QString &textlayer) const
{
    for (const PageRow &r : m_model.rows) {
        if (r.textlayer == textlayer)
            return &r;
    }
    return nullptr;
}

const TextLayerSource *ContentLibrary::textLayer(const QString &name) const
{
    auto it = m_model.layers.constFind(name);
    return it == m_model.layers.constEnd() ? nullptr : &it.value();
}

QGraphicsObject *ContentLibrary::buildTextLayer(const QString &name, const QList<QRectF> &bands) const
{
    const TextLayerSource *src = textLayer(name);
    if (!src) {
        qCWarning(diag) << "no words written for text layer" << name;
        return new TextLayer(name);
    }
    return TextLayout(SymbolLibrary::instance()).build(*src, bands);
}

} // namespace ardevo
