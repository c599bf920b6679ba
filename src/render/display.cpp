/*
 * Searches the graphics item tree by name, tells whether an item is really on show, and takes one
 * out of its tree. The three public functions accept a null item.
 */
#include "render/display.h"

#include <QGraphicsScene>

namespace ardevo {

namespace {
QGraphicsObject *findChildNamed(QGraphicsItem *root, const QString &name)
{
    const auto children = root->childItems();
    for (QGraphicsItem *child : children) {
        if (auto *obj = child->toGraphicsObject(); obj && obj->objectName() == name)
            return obj;
    }
    // Every direct child has been tried by now, so a direct match beats one nested inside an
    // earlier sibling.
    for (QGraphicsItem *child : children) {
        if (auto *found = findChildNamed(child, name))
            return found;
    }
    return nullptr;
}
} // namespace

QGraphicsObject *findNamed(QGraphicsItem *root, const QString &path)
{
    if (!root || path.isEmpty())
        return nullptr;
    QGraphicsItem *at = root;
    QGraphicsObject *found = nullptr;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The first match is final: with two items called a, "a/b" looks for b only inside the one
        // found first.
        found = findChildNamed(at, part);
        if (!found)
            return nullptr;
        at = found;
    }
    return found;
}

bool isShown(const QGraphicsItem *item)
{
    if (!item || !item->scene())
        return false;
    for (const QGraphicsItem *at = item; at; at = at->parentItem()) {
        if (!at->isVisible())
            return false;
    }
    return true;
}

void detachItem(QGraphicsItem *item)
{
    if (!item)
        return;
    item->setParentItem(nullptr);
    if (item->scene())
        item->scene()->removeItem(item);
}

} // namespace ardevo
