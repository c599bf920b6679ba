#pragma once
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QString>

namespace ardevo {

// Display objects are graphics items; their objectName is the instance name.

// The direct or nested child of `root` called `name`; a path "a/b" names a
// child b inside a child a. Depth-first, first match wins.
QGraphicsObject *findNamed(QGraphicsItem *root, const QString &path);
inline const QGraphicsObject *findNamed(const QGraphicsItem *root, const QString &path)
{
    return findNamed(const_cast<QGraphicsItem *>(root), path);
}
// The same, as the kind of item it is expected to be (a Control, a Label):
// null when there is no such child or it is of another kind.
template <class Kind>
Kind *findNamed(QGraphicsItem *root, const QString &path)
{
    return qobject_cast<Kind *>(findNamed(root, path));
}

// True when the item and every parent are shown and the item is in a scene.
bool isShown(const QGraphicsItem *item);

// Takes an item out of its parent and its scene without deleting it.
void detachItem(QGraphicsItem *item);

} // namespace ardevo
