/*
 * Connects a page with the host that shows it. goTo and goBack look up the host, then hand the
 * move and its cause to the host's navigator, returning false when there is no host or the
 * navigator declines. Scene changes are turned into calls of shown and left.
 */
#include "shell/page.h"

#include "core/log.h"
#include "render/control.h"
#include "shell/navigator.h"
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
    // The walk ends at the first parent that is not a QGraphicsObject, so a plain item in between
    // would hide the host.
    for (QGraphicsObject *at = parentObject(); at; at = at->parentObject()) {
        if (auto *h = qobject_cast<SHMAIN *>(at))
            return h;
    }
    return nullptr;
}

Cause Page::pressedNow() const
{
    // Only a control of this page answers for it: the chrome and the index
    // say what they are themselves.
    Control *control = activating(this);
    if (control && isAncestorOf(control))
        return Cause::pressed(control->objectName(), control->accessibleName());
    return Cause::of(Cause::Kind::Named);
}

bool Page::goTo(const Route &route)
{
    return goTo(route, pressedNow());
}

bool Page::goTo(const Route &route, const Cause &cause)
{
    SHMAIN *h = host();
    if (!h) {
        qCWarning(diag) << name() << "is not on screen; cannot open" << route.page();
        return false;
    }
    if (!h->navigator().dothis(route, cause)) {
        qCInfo(diag) << "control on" << name() << "does nothing";
        return false;
    }
    return true;
}

bool Page::goBack()
{
    return goBack(pressedNow());
}

bool Page::goBack(const Cause &cause)
{
    SHMAIN *h = host();
    return h && h->navigator().gobackto(cause);
}

QVariant Page::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSceneHasChanged) {
        const bool on = value.value<QGraphicsScene *>() != nullptr;
        if (on != m_onDisplay) {
            // Set before the hook runs, so isOnDisplay already gives the new state inside shown
            // and left. A change that leaves the page on a scene calls neither.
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
