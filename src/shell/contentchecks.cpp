#include "shell/contentchecks.h"

#include "core/contentmodel.h"
#include "render/control.h"
#include "render/label.h"
#include "render/svgart.h"
#include "shell/panelstack.h"
#include "shell/textlayer.h"

#include <QFile>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>
#include <memory>

namespace ardevo {

namespace {

constexpr qreal minimumContrast = 4.5;
constexpr qreal edgeClearance = 16;
// A card's close control, outline included, sits 10 units inside its rounded edge.
constexpr qreal cardClearance = 10;
// Ground is read from a ring this wide around the text: what the text is drawn on, not the text itself.
constexpr int groundRing = 4;

qreal channel(int c)
{
    const qreal s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QString shortText(const QString &text)
{
    QString t = text.simplified();
    return t.size() > 40 ? t.left(37) + QStringLiteral("...") : t;
}

// An item the technician sees, with the rectangle it takes on the page.
struct Shown {
    QGraphicsItem *item;
    QRectF rect;  // page units
    QString what; // for messages
    bool backing; // a ground drawn for other items: may hold them, never overlaps them
};

// What is shown on `from` (the page, or one of its cards), in `root` units.
// A card inside it is left out: it is checked on its own, as it is shown.
QList<Shown> shownItems(QGraphicsItem *root, QGraphicsItem *from)
{
    QList<Shown> out;
    QList<QGraphicsItem *> stack = from->childItems();
    while (!stack.isEmpty()) {
        QGraphicsItem *item = stack.takeLast();
        if (!item->isVisible())
            continue;
        QGraphicsObject *obj = item->toGraphicsObject();
        if (qobject_cast<Card *>(obj))
            continue;
        stack += item->childItems();
        if (auto *label = qobject_cast<Label *>(obj)) {
            const QRectF ink = label->drawnRect();
            if (!ink.isEmpty())
                out.append({item, label->mapRectToItem(root, ink),
                            QStringLiteral("text \"%1\"").arg(shortText(label->toPlainText())), false});
        } else if (auto *control = qobject_cast<Control *>(obj)) {
            // A button is placed by its body; its soft shadow may reach closer to an edge.
            const auto *button = qobject_cast<Button *>(control);
            out.append({item, item->mapRectToItem(root, button ? button->bodyRect() : item->boundingRect()),
                        QStringLiteral("control %1").arg(control->objectName()), false});
        } else if (qobject_cast<SvgPicture *>(obj)) {
            out.append({item, item->mapRectToItem(root, item->boundingRect()),
                        QStringLiteral("picture %1").arg(obj->objectName()), false});
        } else if (qobject_cast<FieldSlot *>(obj) || qobject_cast<WarningMark *>(obj)) {
            out.append({item, item->mapRectToItem(root, item->boundingRect()),
                        QStringLiteral("%1 %2")
                            .arg(QString::fromLatin1(obj->metaObject()->className())
                                     .section(QStringLiteral("::"), -1),
                                 obj->objectName())
                            .trimmed(),
                        false});
        } else if (qobject_cast<ValueBox *>(obj) || qobject_cast<SafetyBacking *>(obj)) {
            out.append({item, item->mapRectToItem(root, item->boundingRect()), QStringLiteral("box"), true});
        }
    }
    return out;
}

bool related(QGraphicsItem *a, QGraphicsItem *b)
{
    return a->isAncestorOf(b) || b->isAncestorOf(a);
}

QColor groundOf(const QImage &image, const QRectF &ink)
{
    const QRect inner = ink.toAlignedRect();
    const QRect outer =
        inner.adjusted(-groundRing, -groundRing, groundRing, groundRing).intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y))
                continue;
            ++counts[row[x] | 0xff000000u];
        }
    }
    QRgb best = 0xff000000u;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QImage render(QGraphicsItem *root, const QRectF &area)
{
    QImage image(area.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QGraphicsScene *scene = root->scene();
    std::unique_ptr<QGraphicsScene> own;
    if (!scene) {
        own = std::make_unique<QGraphicsScene>();
        own->addItem(root);
        scene = own.get();
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene->render(&painter, QRectF(QPointF(0, 0), area.size()), root->mapRectToScene(area));
    }
    if (own)
        own->removeItem(root);
    return image;
}

// Contrast, clearance and overlaps of the given items; `bands` are where they may lie.
QStringList checkShown(const QList<Shown> &items, const QList<QRectF> &bands, qreal clearance,
                       const QImage &image, const QString &at)
{
    QStringList problems;
    for (const Shown &s : items) {
        // Contrast, for words only: their colour against the ground around them.
        if (auto *label = qobject_cast<Label *>(s.item->toGraphicsObject())) {
            const QColor ink = label->defaultTextColor();
            const QColor ground = groundOf(image, s.rect);
            const qreal ratio = contrastRatio(ink, ground);
            if (ratio < minimumContrast)
                problems << at + QStringLiteral(": %1 reaches %2:1 on %3 (%4 needs %5:1)")
                                     .arg(s.what, QString::number(ratio, 'f', 1), ground.name(), ink.name())
                                     .arg(minimumContrast);
        }
        const QPointF centre = s.rect.center();
        const QRectF *band = nullptr;
        for (const QRectF &b : bands)
            if (b.contains(centre))
                band = &b;
        if (!band) {
            problems << at + QStringLiteral(": %1 lies outside every band").arg(s.what);
            continue;
        }
        const QRectF inner = band->adjusted(clearance, clearance, -clearance, -clearance);
        // Half a unit of rounding is not a fault.
        if (!inner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(s.rect)) {
            const qreal gap = qMin(qMin(s.rect.left() - band->left(), band->right() - s.rect.right()),
                                   qMin(s.rect.top() - band->top(), band->bottom() - s.rect.bottom()));
            problems << at + QStringLiteral(": %1 lies %2 units from its band's edge (at least %3)")
                                 .arg(s.what, QString::number(gap, 'f', 0))
                                 .arg(clearance);
        }
    }
    for (int i = 0; i < items.size(); ++i) {
        for (int j = i + 1; j < items.size(); ++j) {
            const Shown &a = items[i], &b = items[j];
            if (a.backing || b.backing || related(a.item, b.item))
                continue;
            const QRectF common = a.rect.intersected(b.rect);
            if (common.width() > 1 && common.height() > 1)
                problems << at + QStringLiteral(": %1 overlaps %2").arg(a.what, b.what);
        }
    }
    return problems;
}

// Text of one content line as a technician reads it (bold marks and breaks gone).
QStringList wordsOf(const ContentLine &line)
{
    QStringList out;
    if (line.kind == LineKind::Buttons) {
        for (const NamedButton &b : line.buttons)
            out << b.label;
    } else if (!line.text.isEmpty()) {
        out << line.text;
    }
    for (QString &t : out) {
        t.replace(QStringLiteral("**"), QString());
        t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    }
    return out;
}

QString where(const TextLayerSource &layer, const ContentLine &line)
{
    return QStringLiteral("%1:%2: %3").arg(layer.source.document).arg(line.line).arg(layer.name);
}

} // namespace

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

TermRules TermRules::parse(const QString &text, const QString &sourceName)
{
    TermRules rules;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString raw = lines[i].trimmed();
        if (raw.isEmpty() || raw.startsWith(QLatin1Char('#')))
            continue;
        const QString at = QStringLiteral("%1:%2").arg(sourceName).arg(i + 1);
        if (raw.startsWith(QLatin1String("avoid "))) {
            const QString rest = raw.mid(6);
            const int bar = rest.indexOf(QLatin1Char('|'));
            const QString variant = (bar < 0 ? rest : rest.left(bar)).trimmed().toLower();
            if (bar < 0 || variant.isEmpty())
                rules.errors << at + QStringLiteral(": an avoid line reads avoid VARIANT | TERM");
            else
                rules.avoid.append({variant, rest.mid(bar + 1).trimmed()});
        } else if (raw.startsWith(QLatin1String("imperative "))) {
            for (const QString &w : raw.mid(11).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                rules.imperatives.insert(w.toLower());
        } else {
            rules.errors << at + QStringLiteral(": unknown line: ") + raw;
        }
    }
    return rules;
}

const TermRules &TermRules::packaged()
{
    static const TermRules rules = [] {
        QFile f(QStringLiteral(":/pages/glossary.terms"));
        if (!f.open(QIODevice::ReadOnly)) {
            TermRules none;
            none.errors << QStringLiteral("glossary.terms: the word rules are not packaged");
            return none;
        }
        return parse(QString::fromUtf8(f.readAll()), QStringLiteral("glossary.terms"));
    }();
    return rules;
}

QStringList checkLegibility(QGraphicsItem *root, const QList<QRectF> &bands, const QString &at)
{
    const QRectF area(0, 0, 640, ClassB2::fullHeight);
    QStringList problems = checkShown(shownItems(root, root), bands, edgeClearance, render(root, area), at);

    // Each card as it is shown over the page: on the screen, its words readable and clear of each other.
    QList<Card *> cards;
    QList<QGraphicsItem *> stack = root->childItems();
    while (!stack.isEmpty()) {
        QGraphicsItem *item = stack.takeLast();
        stack += item->childItems();
        if (auto *card = qobject_cast<Card *>(item->toGraphicsObject()))
            cards << card;
    }
    for (Card *card : std::as_const(cards)) {
        QList<QGraphicsItem *> shownNow;
        for (QGraphicsItem *it = card; it && it != root; it = it->parentItem()) {
            if (!it->isVisible()) {
                it->setVisible(true);
                shownNow << it;
            }
        }
        const QRectF rect = card->mapRectToItem(root, card->cardRect());
        const QString where = at + QStringLiteral(", card ") + card->objectName();
        if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
            problems
                << where +
                       QStringLiteral(": runs past the screen (%1 to %2)").arg(rect.top()).arg(rect.bottom());
        problems += checkShown(shownItems(root, card), {rect}, cardClearance, render(root, area), where);
        for (QGraphicsItem *it : std::as_const(shownNow))
            it->setVisible(false);
    }
    return problems;
}

QStringList checkTerms(const TextLayerSource &layer, const TermRules &rules)
{
    QStringList problems;
    QList<QPair<QRegularExpression, const TermRules::Avoid *>> patterns;
    for (const TermRules::Avoid &a : rules.avoid)
        patterns.append(
            {QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(a.variant)),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::UseUnicodePropertiesOption),
             &a});
    for (const ContentLine &line : layer.lines) {
        for (const QString &words : wordsOf(line)) {
            for (const auto &p : patterns) {
                if (p.first.match(words).hasMatch())
                    problems << where(layer, line) + QStringLiteral(" writes \"%1\"; the guide says %2")
                                                         .arg(p.second->variant, p.second->use);
            }
        }
    }
    return problems;
}

QStringList imperativeWarnings(const TextLayerSource &layer, const TermRules &rules)
{
    static const QRegularExpression clauses(QStringLiteral("[.:;,¿?!()]|\\s(?:y|e|luego|después)\\s"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression leading(QStringLiteral("^[\\s\\d.·→−\\-]+"));
    QStringList warnings;
    for (const ContentLine &line : layer.lines) {
        if (line.kind == LineKind::Buttons || line.kind == LineKind::Value || line.kind == LineKind::Label)
            continue;
        for (const QString &words : wordsOf(line)) {
            QStringList verbs;
            for (QString clause : words.split(clauses, Qt::SkipEmptyParts)) {
                clause.remove(leading);
                const QString first = clause.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
                if (rules.imperatives.contains(first.toLower()))
                    verbs << first;
            }
            if (verbs.size() > 1)
                warnings << where(layer, line) + QStringLiteral(" asks for %1 actions (%2): %3")
                                                     .arg(verbs.size())
                                                     .arg(verbs.join(QStringLiteral(", ")), shortText(words));
        }
    }
    return warnings;
}

} // namespace ardevo
