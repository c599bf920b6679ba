#pragma once
#include "shell/move.h"

#include <QGraphicsObject>

namespace ardevo {

class SHMAIN;

// Everything shown in the host's content slot. A page knows nothing of the
// others: it reaches the next page by its route (a name and the page's
// parameters), through the navigator of the host that shows it. What only
// some pages have (a reading field, a video) is a role of its own
// (shell/pageroles.h) that the host asks for.
class Page : public QGraphicsObject {
    Q_OBJECT
public:
    explicit Page(const QString &name, QGraphicsItem *parent = nullptr);

    QString name() const { return objectName(); }
    // The first five characters of the class name: selects title and usage key.
    QString familyPrefix() const { return name().left(5); }

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    // Where the page draws: the content area between the logo band and the
    // nav bar, or the whole window (a sheet with its own heading). The host's
    // chrome lies above the page either way; over a page on the whole window
    // it leaves the logo off.
    enum class Area { Content, Window };
    Area area() const { return m_area; }

    // The host this page is shown in (or, for a page laid over another, the
    // host of that one), if any. Pages change the chrome only through it.
    SHMAIN *host() const;
    // Asks the navigator for the page of `route`. The move is caused by the
    // control of this page whose handler is running, if one is. A route that
    // leads nowhere yet does nothing and is logged.
    bool goTo(const Route &route);
    bool goTo(const Route &route, const Cause &cause);
    // Back one page: a viewer that closes itself, a video at its end; the
    // move is caused as goTo's is, unless the cause is given.
    bool goBack();
    bool goBack(const Cause &cause);

    bool isOnDisplay() const { return m_onDisplay; }

protected:
    // Each time the page is put on the display / taken off it.
    virtual void shown() {}
    virtual void left() {}
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void setArea(Area area) { m_area = area; }

private:
    Cause pressedNow() const;

    bool m_onDisplay = false;
    Area m_area = Area::Content;
};

} // namespace ardevo
