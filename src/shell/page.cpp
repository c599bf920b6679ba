#include "shell/page.h"

#include "core/log.h"
#include "shell/shmain.h"

#include <QGraphicsScene>

namespace ardevo {

Page::Page(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
{
    setObjectName(name);
    setFlag(ItemHasNoContents);
}

SHMAIN *Page::host() const
{
    for (QGraphicsItem *at = parentItem(); at; at = at->parentItem()) {
        if (auto *h = dynamic_cast<SHMAIN *>(at))
            return h;
    }
    return nullptr;
}

bool Page::goTo(const QString &target)
{
    SHMAIN *h = host();
    if (!h) {
        qCWarning(diag) << name() << "is not on screen; cannot open" << target;
        return false;
    }
    if (!h->open(target)) {
        qCInfo(diag) << "control on" << name() << "does nothing";
        return false;
    }
    return true;
}

QVariant Page::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSceneHasChanged) {
        const bool on = value.value<QGraphicsScene *>() != nullptr;
        if (on != m_onDisplay) {
            m_onDisplay = on;
            if (on)
                shown();
            else
                left();
        }
    }
    return QGraphicsObject::itemChange(change, value);
}

} // namespace ardevo
