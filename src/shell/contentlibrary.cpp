#include "shell/contentlibrary.h"

#include "platform/log.h"
#include "shell/contentreader.h"
#include "shell/textlayer.h"
#include "shell/textlayout.h"

#include <QDir>
#include <QFile>

namespace ardevo {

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
