#include "render/readingorder.h"

#include "render/control.h"
#include "render/stage.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <deque>
#include <unordered_map>

namespace ardevo {

namespace {

constexpr int readingGroupKey = 0x52474750; // item data: the ReadingGroup
constexpr int seenThroughKey = 0x52475354;  // item data: true for a surface that hides nothing

ReadingGroup groupOf(const QGraphicsItem *item)
{
    const QVariant v = item->data(readingGroupKey);
    return v.isValid() ? ReadingGroup(v.toInt()) : ReadingGroup::Page;
}

bool takesPresses(const QGraphicsItem *item)
{
    // Qt's own hit test leaves fully transparent items out as well.
    return (item->acceptedMouseButtons() & Qt::LeftButton) && item->effectiveOpacity() > 0 &&
           !item->data(seenThroughKey).toBool();
}

bool within(const QGraphicsItem *item, const QGraphicsItem *owner)
{
    return item == owner || owner->isAncestorOf(item);
}

// The nearest ancestor that clips its children (a scrolled list).
const QGraphicsItem *clipOf(const QGraphicsItem *item)
{
    for (const QGraphicsItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->flags() & QGraphicsItem::ItemClipsChildrenToShape)
            return up;
    return nullptr;
}

// Whether nothing that takes presses lies over `owner` at `at`; `owner`
// taking the press itself, or something inside it, is reaching it.
bool seenAt(const QGraphicsItem *owner, QPointF at)
{
    const QGraphicsScene *scene = owner->scene();
    if (!scene)
        return false;
    const auto items = scene->items(at, Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (const QGraphicsItem *item : items) {
        if (within(item, owner))
            return true;
        if (takesPresses(item))
            return false;
    }
    return true;
}

// Where a part of `owner` at `at` is looked for: there, or, when a clip
// hides that place, at the middle of what the clip shows.
bool visibleAt(const QGraphicsItem *owner, QPointF at)
{
    if (const QGraphicsItem *clip = clipOf(owner)) {
        const QPainterPath shown = clip->mapToScene(clip->shape());
        if (!shown.contains(at))
            return seenAt(clip, clip->mapToScene(clip->boundingRect().center()));
    }
    return seenAt(owner, at);
}

struct Node {
    bool chrome = false;
    QList<ScreenPart> parts; // its own parts
    QList<Node *> children;  // in item order
    QRectF rect;             // the union of what it holds, once laid out
};

class Collector {
public:
    std::deque<Node> nodes;
    std::unordered_map<const QGraphicsItem *, Node *> byItem;

    Node *add(bool chrome)
    {
        nodes.emplace_back();
        nodes.back().chrome = chrome;
        return &nodes.back();
    }

    void walk(QGraphicsItem *item, Node *into, bool chrome)
    {
        if (!item->isVisible())
            return;
        const ReadingGroup group = groupOf(item);
        if (group == ReadingGroup::Decoration)
            return;
        chrome = chrome || group == ReadingGroup::Chrome;
        Node *node = add(chrome);
        into->children << node;
        byItem[item] = node;
        QGraphicsObject *obj = item->toGraphicsObject();
        if (auto *control = obj ? qobject_cast<Control *>(obj) : nullptr) {
            // A control is read as one, by its name; what is drawn on it is its own.
            if (visibleAt(control, control->mapToScene(control->focusRect().center())))
                node->parts << part(ScreenPart::Kind::Control, control, 0, {}, control->sceneBoundingRect(),
                                    chrome);
            return;
        }
        if (auto *readable = obj ? dynamic_cast<Readable *>(obj) : nullptr)
            addWords(obj, *readable, node, chrome);
        else if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            addBlocks(text, node, chrome);
        for (QGraphicsItem *child : item->childItems())
            walk(child, node, chrome);
    }

    static ScreenPart part(ScreenPart::Kind kind, QGraphicsObject *item, int index, const Words &words,
                           const QRectF &rect, bool chrome)
    {
        ScreenPart p;
        p.kind = kind;
        p.item = item;
        p.index = index;
        p.words = words;
        p.rect = rect;
        p.chrome = chrome;
        return p;
    }

    void addWords(QGraphicsObject *obj, const Readable &readable, Node *node, bool chrome)
    {
        if (readable.readsAsPicture()) {
            const std::optional<Words> whole = wordsOf(obj, 0, true);
            const QRectF rect = obj->sceneBoundingRect();
            if (whole && visibleAt(obj, rect.center()))
                node->parts << part(ScreenPart::Kind::Picture, obj, 0, *whole, rect, chrome);
            return;
        }
        const QList<Words> words = readable.words();
        for (int i = 0; i < words.size(); ++i) {
            const Words &w = words[i];
            if (w.role == TextRole::Decoration || w.text.trimmed().isEmpty())
                continue;
            const QRectF rect = obj->mapRectToScene(w.rect);
            if (visibleAt(obj, rect.center()))
                node->parts << part(ScreenPart::Kind::Words, obj, i, w, rect, chrome);
        }
    }

    // A rich text (the service report's body) is read block by block.
    void addBlocks(QGraphicsTextItem *text, Node *node, bool chrome)
    {
        const int blocks = text->document()->blockCount();
        for (int i = 0; i < blocks; ++i) {
            const std::optional<Words> w = wordsOf(text, i, false);
            if (!w)
                continue;
            const QRectF rect = text->mapRectToScene(w->rect);
            if (visibleAt(text, rect.center()))
                node->parts << part(ScreenPart::Kind::Words, text, i, *w, rect, chrome);
        }
    }
};

// A block of the reading order: one part, or a node with everything in it.
struct Block {
    QRectF rect;
    const ScreenPart *part = nullptr;
    Node *node = nullptr;
};

// Top to bottom; what shares a line (most of the lower one's height) left
// to right.
void orderRows(QList<Block> &blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block &a, const Block &b) { return a.rect.top() < b.rect.top(); });
    QList<Block> out;
    int rowStart = 0;
    qreal rowTop = 0, rowBottom = 0, rowLow = 0;
    auto closeRow = [&](int end) {
        std::stable_sort(blocks.begin() + rowStart, blocks.begin() + end,
                         [](const Block &a, const Block &b) { return a.rect.left() < b.rect.left(); });
    };
    for (int i = 0; i < blocks.size(); ++i) {
        const QRectF r = blocks[i].rect;
        if (i > rowStart) {
            const qreal overlap = qMin(rowBottom, r.bottom()) - qMax(rowTop, r.top());
            if (overlap >= 0.5 * qMin(rowLow, r.height()) && overlap > 0) {
                rowBottom = qMax(rowBottom, r.bottom());
                rowLow = qMin(rowLow, r.height());
                continue;
            }
            closeRow(i);
            rowStart = i;
        }
        rowTop = r.top();
        rowBottom = r.bottom();
        rowLow = r.height();
    }
    closeRow(int(blocks.size()));
}

QRectF layOut(Node *node)
{
    QRectF rect;
    for (const ScreenPart &p : node->parts)
        rect = rect.isNull() ? p.rect : rect.united(p.rect);
    for (Node *child : node->children) {
        const QRectF r = layOut(child);
        if (!r.isNull())
            rect = rect.isNull() ? r : rect.united(r);
    }
    node->rect = rect;
    return rect;
}

// Words drawn turned a quarter (a table laid along the screen) are read in
// their own rows, not in the screen's, which run down their columns.
QRectF readsAt(const ScreenPart &p)
{
    if (p.kind == ScreenPart::Kind::Words && !p.words.order.isNull() && p.item)
        return p.item->mapRectToScene(p.words.order);
    return p.rect;
}

void flatten(Node *node, QList<ScreenPart> &out)
{
    QList<Block> blocks;
    for (const ScreenPart &p : node->parts)
        blocks.append({readsAt(p), &p, nullptr});
    for (Node *child : node->children)
        if (!child->rect.isNull())
            blocks.append({child->rect, nullptr, child});
    orderRows(blocks);
    for (const Block &b : blocks) {
        if (b.part)
            out << *b.part;
        else
            flatten(b.node, out);
    }
}

} // namespace

void setReadingGroup(QGraphicsItem *item, ReadingGroup group)
{
    if (item)
        item->setData(readingGroupKey, int(group));
}

namespace {
// A block that opens with words larger and bolder than the text's own is a
// heading, marked as one or not (rich text written by hand often is not).
bool isHeading(const QTextBlock &b, const QTextDocument *doc)
{
    if (b.blockFormat().headingLevel() > 0)
        return true;
    const QTextBlock::iterator first = b.begin();
    if (first.atEnd())
        return false;
    const auto pixels = [](const QFont &f) {
        return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96 / 72;
    };
    const QFont font = first.fragment().charFormat().font();
    return font.bold() && pixels(font) >= 1.15 * pixels(doc->defaultFont());
}
} // namespace

std::optional<Words> wordsOf(const QGraphicsObject *item, int index, bool picture)
{
    if (!item)
        return std::nullopt;
    if (const auto *text = qobject_cast<const QGraphicsTextItem *>(item)) {
        const QTextBlock b = text->document()->findBlockByNumber(index);
        const QString t = b.text().simplified();
        if (!b.isValid() || t.isEmpty())
            return std::nullopt;
        const QRectF local = text->document()->documentLayout()->blockBoundingRect(b);
        return Words{t, local, isHeading(b, text->document()) ? TextRole::Heading : TextRole::Plain};
    }
    const auto *readable = dynamic_cast<const Readable *>(item);
    if (!readable)
        return std::nullopt;
    const QList<Words> words = readable->words();
    if (picture) {
        QStringList all;
        for (const Words &w : words)
            all << w.text;
        if (all.isEmpty())
            return std::nullopt;
        return Words{all.join(QStringLiteral(", ")), item->boundingRect(), TextRole::Plain};
    }
    if (index < 0 || index >= words.size())
        return std::nullopt;
    return words[index];
}

void setSeenThrough(QGraphicsItem *item)
{
    if (item)
        item->setData(seenThroughKey, true);
}

bool isReachable(const QGraphicsItem *item)
{
    if (!item || !item->scene() || !item->isVisible())
        return false;
    const auto *control =
        item->toGraphicsObject() ? qobject_cast<const Control *>(item->toGraphicsObject()) : nullptr;
    // A page or a group draws nothing itself: what it holds is where it is.
    const QRectF own = control ? control->focusRect() : item->boundingRect();
    const QPointF centre =
        item->mapToScene(own.isEmpty() ? item->childrenBoundingRect().center() : own.center());
    return visibleAt(item, centre);
}

QList<ScreenPart> readingOrder(const Stage &stage)
{
    Collector c;
    Node *root = c.add(false);
    QGraphicsObject *top = stage.root();
    if (!top)
        return {};
    c.walk(top, root, false);

    // A field joins the block of what lies beneath it: the slot drawn for it.
    for (QObject *child : stage.children()) {
        auto *field = qobject_cast<QWidget *>(child);
        if (!field || !field->property("stageField").toBool() || !field->isVisible())
            continue;
        const QRectF rect = field->property("windowRect").toRectF();
        Node *into = root;
        const auto under = stage.scene()->items(rect.center(), Qt::IntersectsItemShape, Qt::DescendingOrder);
        for (const QGraphicsItem *item : under) {
            const QGraphicsItem *parent = item->parentItem();
            if (!parent)
                continue;
            auto found = c.byItem.find(parent);
            if (found != c.byItem.end()) {
                into = found->second;
                break;
            }
        }
        ScreenPart p;
        p.kind = ScreenPart::Kind::Field;
        p.field = field;
        p.rect = rect;
        p.chrome = into->chrome;
        into->parts << p;
    }

    layOut(root);
    QList<ScreenPart> out;
    flatten(root, out);
    std::stable_partition(out.begin(), out.end(), [](const ScreenPart &p) { return !p.chrome; });
    return out;
}

QList<ScreenPart> focusOrder(const Stage &stage)
{
    QList<ScreenPart> out;
    for (const ScreenPart &p : readingOrder(stage)) {
        if (p.kind == ScreenPart::Kind::Field && p.field && p.field->isEnabled())
            out << p;
        else if (p.kind == ScreenPart::Kind::Control)
            if (auto *control = qobject_cast<Control *>(p.item.data()); control && control->isArmed())
                out << p;
    }
    return out;
}

} // namespace ardevo
