#include "reference/sheetart.h"

#include "render/svgwords.h"

#include "core/log.h"
#include "render/artcache.h"
#include "render/svgart.h"
#include "render/symbollibrary.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace ardevo {

namespace {

QHash<QString, SheetArt::Filler> &fillers()
{
    static QHash<QString, SheetArt::Filler> table;
    return table;
}

} // namespace

QString SheetArt::filled(const QString &svg)
{
    QString out = svg;
    for (auto it = fillers().constBegin(); it != fillers().constEnd(); ++it) {
        const QRegularExpression placeholder(
            QStringLiteral("<g\\s+id=\"%1\"[^>]*/>").arg(QRegularExpression::escape(it.key())));
        QRegularExpressionMatch m;
        while ((m = placeholder.match(out)).hasMatch()) {
            QXmlStreamReader xml(m.captured(0));
            while (!xml.atEnd() && !xml.isStartElement())
                xml.readNext();
            const QString body = it.value()(xml.attributes());
            out.replace(m.capturedStart(), m.capturedLength(),
                        QStringLiteral("<g id=\"%1\">%2</g>").arg(it.key(), body));
        }
    }
    return out;
}

namespace {

struct Parsed {
    QStringList controls; // control ids inside the sheet, states included
    QRectF paper;         // the sheet's first rectangle, in its own units
    QString withoutControls;
    bool hasContainer = false;
    bool hasMetric = false;
    bool hasSheet = false;
};

// Finds the sheet's controls and cuts them out of a copy of the text, so the
// sheet's cached picture does not carry what is drawn live on top of it.
Parsed parse(const QString &svg, const QString &sheet)
{
    Parsed p;
    QList<QPair<qint64, qint64>> cuts;
    QXmlStreamReader xml(svg);
    QStringList path;
    qint64 before = 0;
    int sheetDepth = -1;
    while (!xml.atEnd()) {
        const qint64 tokenStart = before;
        xml.readNext();
        if (xml.isStartElement()) {
            const QString id = xml.attributes().value(QLatin1String("id")).toString();
            path << id;
            if (id == QLatin1String("container"))
                p.hasContainer = true;
            if (id == QLatin1String("metric") && path.contains(QLatin1String("container")))
                p.hasMetric = true;
            if (id == sheet && path.contains(QLatin1String("container"))) {
                p.hasSheet = true;
                sheetDepth = int(path.size());
            } else if (sheetDepth > 0 && int(path.size()) == sheetDepth + 1 && p.paper.isNull() &&
                       xml.name() == QLatin1String("rect")) {
                const auto a = xml.attributes();
                p.paper = QRectF(
                    a.value(QLatin1String("x")).toDouble(), a.value(QLatin1String("y")).toDouble(),
                    a.value(QLatin1String("width")).toDouble(), a.value(QLatin1String("height")).toDouble());
            }
            const bool control = xml.attributes().value(QLatin1String("class")) == QLatin1String("control");
            if (control && sheetDepth > 0 && int(path.size()) > sheetDepth && !id.isEmpty()) {
                p.controls << id;
                xml.skipCurrentElement();
                path.removeLast();
                // The reader has already looked past the tag's "<" when it reports the token before it.
                cuts << qMakePair(qint64(svg.lastIndexOf(QLatin1Char('<'), int(tokenStart))),
                                  xml.characterOffset());
            }
        } else if (xml.isEndElement()) {
            if (int(path.size()) == sheetDepth)
                sheetDepth = -1;
            path.removeLast();
        }
        before = xml.characterOffset();
    }
    if (xml.hasError())
        qCWarning(diag) << "sheet art is not well formed:" << xml.errorString();
    p.withoutControls = svg;
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
        p.withoutControls.remove(int(it->first), int(it->second - it->first));
    return p;
}

} // namespace

bool SheetArt::addFiller(const QString &id, Filler f)
{
    fillers().insert(id, std::move(f));
    return true;
}

QRectF SheetArt::documentRect(const QString &id) const
{
    return full->transformForElement(id).mapRect(full->boundsOnElement(id));
}

std::shared_ptr<const SheetArt> SheetArt::fromSvg(const QString &symbol, const QString &sheet,
                                                  const QString &text)
{
    const QString svg = filled(text);
    const Parsed p = parse(svg, sheet);
    if (!p.hasContainer || !p.hasMetric || !p.hasSheet || p.paper.isEmpty()) {
        qCWarning(diag) << "viewer art" << symbol << "needs container, metric and" << sheet << "on its paper";
        return nullptr;
    }
    auto art = std::make_shared<SheetArt>();
    art->symbol = symbol;
    art->sheet = sheet;
    art->full = std::make_shared<QSvgRenderer>(svg.toUtf8());
    art->plainSvg = p.withoutControls.toUtf8();
    art->plain = std::make_shared<QSvgRenderer>(art->plainSvg);
    if (!art->full->isValid() || !art->plain->isValid()) {
        qCWarning(diag) << "viewer art" << symbol << "is not valid SVG";
        return nullptr;
    }
    // The container's own placement is what its children inherit.
    const QTransform container = art->full->transformForElement(QStringLiteral("metric"));
    art->toContainer = container.inverted();
    art->containerAt = container.map(QPointF(0, 0));
    art->metric = art->toContainer.mapRect(art->documentRect(QStringLiteral("metric")));
    // The paper gives the sheet's size: the bounds of drawn text are only estimates.
    art->sheetRect = p.paper;
    art->paper = container.mapRect(p.paper);
    art->plain->setViewBox(art->paper);
    auto draft = std::make_shared<SvgArt>(art->plainSvg);
    draft->setViewBox(art->paper);
    art->draft = draft;
    art->serial = qHash(art->plainSvg);
    art->words = std::make_shared<const SvgWords>(art->plainSvg);
    QHash<QString, int> byName;
    for (const QString &id : p.controls) {
        const int split = id.indexOf(QStringLiteral("__"));
        const QString name = split > 0 ? id.left(split) : id;
        const QString state = split > 0 ? id.mid(split + 2) : QStringLiteral("up");
        if (!byName.contains(name)) {
            byName.insert(name, int(art->controls.size()));
            art->controls.append({name, {}});
        }
        art->controls[byName.value(name)].states.insert(state,
                                                        art->toContainer.mapRect(art->documentRect(id)));
    }
    return art;
}

std::shared_ptr<const SheetArt> SheetArt::load(ArtCache &cache, const SymbolLibrary &symbols,
                                               const QString &symbol, const QString &sheet)
{
    const QByteArray data = symbols.svgData(symbol);
    if (data.isEmpty()) {
        qCWarning(diag) << "no art symbol named" << symbol;
        return nullptr;
    }
    // Parsing a sheet and its renderers costs more than a frame: each art is
    // read once and shared by every viewer that shows it, found again by its
    // name (filling its templates and hashing the whole drawing cost a
    // millisecond at every opening).
    const QString key = QStringLiteral("sheetart:") + symbol + QLatin1Char('/') + sheet;
    struct Read {
        QByteArray data;
        std::shared_ptr<const SheetArt> art;
    };
    if (auto read = cache.object<Read>(key); read && read->data == data)
        return read->art;
    auto art = fromSvg(symbol, sheet, QString::fromUtf8(data));
    // The renderers' trees take several times the text they were read from.
    if (art)
        cache.keepObject(key, std::make_shared<const Read>(Read{data, art}), 8 * qsizetype(data.size()));
    return art;
}

} // namespace ardevo
