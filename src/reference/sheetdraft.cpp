#include "reference/sheetdraft.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <cmath>
#include <optional>

namespace ardevo {

namespace {

// QtSvg lays out every text at 100 px and scales it down to its size.
constexpr qreal layoutPixels = 100;

// An SVG transform list; nullopt for what is not read here.
std::optional<QTransform> transformList(QStringView text)
{
    static const QRegularExpression item(QStringLiteral("\\s*,?\\s*([a-zA-Z]+)\\s*\\(([^)]*)\\)"));
    static const QRegularExpression separator(QStringLiteral("[\\s,]+"));
    QTransform all;
    qsizetype at = 0;
    const QString s = text.toString().trimmed();
    while (at < s.size()) {
        const QRegularExpressionMatch m = item.match(s, at, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return std::nullopt;
        at = m.capturedEnd();
        QList<qreal> v;
        for (const QString &n : m.captured(2).split(separator, Qt::SkipEmptyParts)) {
            bool ok = false;
            v << n.toDouble(&ok);
            if (!ok)
                return std::nullopt;
        }
        const QString name = m.captured(1);
        QTransform t;
        if (name == QLatin1String("translate") && (v.size() == 1 || v.size() == 2))
            t.translate(v[0], v.size() > 1 ? v[1] : 0);
        else if (name == QLatin1String("scale") && (v.size() == 1 || v.size() == 2))
            t.scale(v[0], v.size() > 1 ? v[1] : v[0]);
        else if (name == QLatin1String("rotate") && (v.size() == 1 || v.size() == 3))
            t.translate(v.size() > 1 ? v[1] : 0, v.size() > 1 ? v[2] : 0)
                .rotate(v[0])
                .translate(v.size() > 1 ? -v[1] : 0, v.size() > 1 ? -v[2] : 0);
        else if (name == QLatin1String("matrix") && v.size() == 6)
            t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        else
            return std::nullopt;
        // The list applies right to left: the last item is nearest the element.
        all = t * all;
    }
    return all;
}

// Presentation attributes that a text takes from its groups.
const QStringList &inherited()
{
    static const QStringList names{QStringLiteral("fill"), QStringLiteral("font-family"),
                                   QStringLiteral("font-size"), QStringLiteral("font-weight"),
                                   QStringLiteral("font-style"), QStringLiteral("text-anchor")};
    return names;
}

// What a group or text may carry and still be drawn here as QtSvg would.
bool understood(QStringView attribute)
{
    static const QStringList own{QStringLiteral("id"), QStringLiteral("class"), QStringLiteral("transform"),
                                 QStringLiteral("x"), QStringLiteral("y")};
    return own.contains(attribute) || inherited().contains(attribute) ||
           attribute.startsWith(QLatin1String("data-"));
}

struct Scope {
    QTransform toDocument;
    QHash<QString, QString> style;
    bool plain = true; // nothing here that only QtSvg draws right
};

std::optional<QFont> fontOf(const QHash<QString, QString> &style)
{
    // As QtSvg starts from the painter's font, which is the application's.
    QFont font;
    const QString family = style.value(QStringLiteral("font-family"));
    if (!family.isEmpty()) {
        QStringList families;
        for (QString f : family.split(QLatin1Char(','))) {
            f = f.trimmed();
            if (f.size() > 1 && (f.front() == QLatin1Char('\'') || f.front() == QLatin1Char('"')))
                f = f.mid(1, f.size() - 2);
            families << f;
        }
        font.setFamilies(families);
    }
    const QString weight = style.value(QStringLiteral("font-weight"), QStringLiteral("normal"));
    if (weight == QLatin1String("bold"))
        font.setWeight(QFont::Bold);
    else if (weight == QLatin1String("normal"))
        font.setWeight(QFont::Normal);
    else if (const int w = weight.toInt(); w >= 100 && w <= 900)
        font.setWeight(QFont::Weight(w));
    else
        return std::nullopt;
    const QString slant = style.value(QStringLiteral("font-style"), QStringLiteral("normal"));
    if (slant == QLatin1String("italic"))
        font.setStyle(QFont::StyleItalic);
    else if (slant == QLatin1String("oblique"))
        font.setStyle(QFont::StyleOblique);
    else if (slant != QLatin1String("normal"))
        return std::nullopt;
    font.setPixelSize(int(layoutPixels));
    return font;
}

} // namespace

SheetDraft::SheetDraft(const QByteArray &svg, const QRectF &view) : m_view(view)
{
    const QString text = QString::fromUtf8(svg);
    QString shapes = text;
    QList<QPair<qsizetype, qsizetype>> cuts;
    QXmlStreamReader xml(text);
    QList<Scope> scopes{Scope{}};
    // A style sheet may restyle any text by its class: then QtSvg draws them all.
    scopes.first().plain = !text.contains(QLatin1String("<style"));
    qint64 before = 0;
    while (!xml.atEnd()) {
        const qint64 tokenStart = before;
        xml.readNext();
        if (xml.isStartElement()) {
            Scope scope = scopes.last();
            const auto attributes = xml.attributes();
            const bool root = scopes.size() == 1 && xml.name() == QLatin1String("svg");
            // Only groups hold texts drawn here; the root's size and view are the renderer's.
            if (!root && xml.name() != QLatin1String("g") && xml.name() != QLatin1String("text"))
                scope.plain = false;
            for (const QXmlStreamAttribute &a : attributes) {
                const QString name = a.qualifiedName().toString();
                if (root)
                    continue;
                if (!understood(name) || !a.namespaceUri().isEmpty())
                    scope.plain = false;
                else if (inherited().contains(name))
                    scope.style.insert(name, a.value().toString());
            }
            if (attributes.hasAttribute(QLatin1String("transform"))) {
                const auto t = transformList(attributes.value(QLatin1String("transform")));
                scope.plain = scope.plain && t.has_value();
                if (t)
                    scope.toDocument = *t * scope.toDocument;
            }
            if (xml.name() != QLatin1String("text")) {
                scopes << scope;
                before = xml.characterOffset();
                continue;
            }
            // The reader has already looked past the tag's "<" when it reports the token before it.
            const qsizetype start = text.lastIndexOf(QLatin1Char('<'), qsizetype(tokenStart));
            bool okX = false, okY = false;
            const QPointF at(attributes.value(QLatin1String("x")).toDouble(&okX),
                             attributes.value(QLatin1String("y")).toDouble(&okY));
            // A text with parts of its own (tspans) stays with QtSvg.
            QString words;
            bool flat = true;
            for (int depth = 1; depth > 0 && !xml.atEnd();) {
                xml.readNext();
                if (xml.isStartElement()) {
                    ++depth;
                    flat = false;
                } else if (xml.isEndElement()) {
                    --depth;
                } else if (xml.isCharacters()) {
                    words += xml.text();
                }
            }
            words = words.simplified();
            before = xml.characterOffset();
            QString size = scope.style.value(QStringLiteral("font-size"), QStringLiteral("16"));
            if (size.endsWith(QLatin1String("px")))
                size.chop(2);
            bool okSize = false;
            const qreal pixels = size.toDouble(&okSize);
            const QString fill = scope.style.value(QStringLiteral("fill"), QStringLiteral("black"));
            const QColor colour = fill == QLatin1String("none") ? QColor(Qt::transparent) : QColor(fill);
            const auto font = fontOf(scope.style);
            const QString anchor = scope.style.value(QStringLiteral("text-anchor"), QStringLiteral("start"));
            const bool anchored = anchor == QLatin1String("start") || anchor == QLatin1String("middle") ||
                                  anchor == QLatin1String("end");
            if (!scope.plain || !flat || !okX || !okY || !okSize || !(pixels > 0) || !colour.isValid() ||
                !font || !anchored || start < 0)
                continue;
            cuts << qMakePair(start, qsizetype(xml.characterOffset()));
            if (words.isEmpty() || colour.alpha() == 0)
                continue;
            Words w;
            w.layout = std::make_unique<QTextLayout>(words, *font);
            QTextLayout::FormatRange range;
            range.start = 0;
            range.length = int(words.size());
            range.format.setFont(*font);
            range.format.setForeground(colour);
            w.layout->setFormats({range});
            w.layout->beginLayout();
            QTextLine line = w.layout->createLine();
            w.layout->endLayout();
            if (!line.isValid())
                continue;
            const qreal width = line.naturalTextWidth();
            const qreal dx = anchor == QLatin1String("middle") ? -width / 2
                             : anchor == QLatin1String("end")  ? -width
                                                               : 0;
            line.setPosition(QPointF(dx, -line.ascent()));
            w.toDocument = QTransform::fromScale(pixels / layoutPixels, pixels / layoutPixels) *
                           QTransform::fromTranslate(at.x(), at.y()) * scope.toDocument;
            w.colour = colour;
            m_words.push_back(std::move(w));
            continue;
        }
        if (xml.isEndElement() && scopes.size() > 1)
            scopes.removeLast();
        before = xml.characterOffset();
    }
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
        shapes.remove(it->first, it->second - it->first);
    m_shapes = std::make_unique<QSvgRenderer>(shapes.toUtf8());
    m_shapes->setViewBox(view);
}

SheetDraft::~SheetDraft() = default;

void SheetDraft::draw(QPainter *painter, const QRectF &target) const
{
    if (m_view.isEmpty())
        return;
    m_shapes->render(painter, target);
    const QTransform toTarget = QTransform::fromTranslate(-m_view.x(), -m_view.y()) *
                                QTransform::fromScale(target.width() / m_view.width(),
                                                      target.height() / m_view.height()) *
                                QTransform::fromTranslate(target.x(), target.y());
    painter->save();
    const QTransform world = painter->worldTransform();
    for (const Words &w : m_words) {
        painter->setWorldTransform(w.toDocument * toTarget * world);
        w.layout->draw(painter, QPointF(0, 0));
    }
    painter->restore();
}

} // namespace ardevo
