#pragma once
#include <QGraphicsObject>

namespace ardevo {

class SHMAIN;

// Everything shown in the host's content slot. A page knows nothing of the
// others: it reaches the next page by name, through the host that shows it.
// What only some pages have (a reading field, a video) is a role of its own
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

    // The host this page is shown in (its display parent's owner), if any.
    // Pages change the screen and its chrome only through it.
    SHMAIN *host() const;
    // Asks the host to show the page registered as `target`. A target that
    // is not registered yet does nothing and is logged.
    bool goTo(const QString &target);

    bool isOnDisplay() const { return m_onDisplay; }

protected:
    // Each time the page is put on the display / taken off it.
    virtual void shown() {}
    virtual void left() {}
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    bool m_onDisplay = false;
};

} // namespace ardevo
