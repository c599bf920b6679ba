/*
 * Fills one content model through load(), adopt() or parse(), and lays out text layers from it on
 * request. read() touches no member, so its result can be handed to adopt() later.
 */
#include "shell/contentlibrary.h"

#include "core/catalogues.h"
#include "core/contentreader.h"
#include "core/log.h"
#include "shell/textlayer.h"
#include "shell/textlayout.h"

namespace ardevo {

void ContentLibrary::load(const QString &folder)
{
    if (m_loaded)
        return;
    // Set before reading, so a later call returns early even if this read found problems.
    m_loaded = true;
    ContentReader::readFolder(folder, m_model);
}

ContentModel ContentLibrary::read(const QString &folder)
{
    return ContentReader::readFolder(folder);
}

void ContentLibrary::adopt(ContentModel model)
{
    // parse() leaves m_loaded unset, so the document list is tested too.
    if (m_loaded || !m_model.documents.isEmpty()) {
        qCWarning(diag) << "content: documents read twice; keeping the first";
        return;
    }
    m_loaded = true;
    m_model = std::move(model);
}

void ContentLibrary::apply(const Catalogues &catalogues)
{
    catalogues.applyTo(m_model);
}

void ContentLibrary::parse(const QString &text, const QString &sourceName)
{
    ContentReader(m_model).read(text, sourceName);
}

QGraphicsObject *ContentLibrary::buildTextLayer(const QString &name, const QList<QRectF> &bands) const
{
    const TextLayerSource *src = textLayer(name);
    if (!src) {
        qCWarning(diag) << "no words written for text layer" << name;
        // An unknown name still yields an object, never null.
        return new TextLayer(name);
    }
    return TextLayout(m_symbols).build(*src, bands);
}

} // namespace ardevo
