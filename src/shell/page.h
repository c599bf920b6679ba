#pragma once
#include <QGraphicsObject>
#include <QLineEdit>

namespace ardevo {

class SHMAIN;

// A page that plays a video exposes it so the host can close its stream.
class VideoHandle {
public:
    virtual ~VideoHandle() = default;
    virtual void closeStream() = 0;
    // The display object the page added to show the video; back removes it.
    virtual QGraphicsItem *videoItem() { return nullptr; }
};

// Everything shown in the host's content slot. A page knows nothing of the
// others: it reaches the next page by name, through the registry, and hands
// it to the host.
class Page : public QGraphicsObject {
    Q_OBJECT
public:
    explicit Page(const QString &name, QGraphicsItem *parent = nullptr);

    QString name() const { return objectName(); }
    // The first five characters of the class name: selects title and usage key.
    QString familyPrefix() const { return name().left(5); }

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    // The reading field while the page is shown, if it has one.
    virtual QLineEdit *Stext() { return nullptr; }
    // The playback object, if the page holds a video.
    virtual VideoHandle *thisvid() { return nullptr; }

    // The host this page is shown in (its display parent's owner), if any.
    SHMAIN *host() const;
    // Creates the page registered as `target` and hands it to the host.
    // A target that is not registered yet does nothing and is logged.
    bool goTo(const QString &target);

    bool isOnDisplay() const { return m_onDisplay; }

signals:
    void putOnDisplay();
    void takenOffDisplay();

protected:
    // Each time the page is put on the display / taken off it.
    virtual void shown() {}
    virtual void left() {}
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    bool m_onDisplay = false;
};

} // namespace ardevo
