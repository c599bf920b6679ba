#include "shell/contentlibrary.h"

#include "core/log.h"
#include "shell/contentreader.h"
#include "shell/textlayer.h"
#include "shell/textlayout.h"

#include <QDir>
#include <QFile>

namespace ardevo {

namespace {

void readFolder(const QString &folder, ContentModel &model)
{
    const QDir dir(folder);
    const auto files = dir.entryList({QStringLiteral("*.page")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(diag) << "content document cannot be read:" << file;
            continue;
        }
        ContentReader(model).read(QString::fromUtf8(f.readAll()), file);
    }
}

} // namespace

void ContentLibrary::load(const QString &folder)
{
    if (m_loaded)
        return;
    m_loaded = true;
    readFolder(folder, m_model);
}

ContentModel ContentLibrary::read(const QString &folder)
{
    ContentModel model;
    readFolder(folder, model);
    return model;
}

void ContentLibrary::adopt(ContentModel model)
{
    if (m_loaded || !m_model.documents.isEmpty()) {
        qCWarning(diag) << "content: documents read twice; keeping the first";
        return;
    }
    m_loaded = true;
    m_model = std::move(model);
}

void ContentLibrary::parse(const QString &text, const QString &sourceName)
{
    ContentReader(m_model).read(text, sourceName);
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
    return TextLayout(m_symbols).build(*src, bands);
}

} // namespace ardevo
