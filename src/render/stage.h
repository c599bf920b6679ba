#pragma once
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointF>
#include <QPointer>

namespace ardevo {

class ArtCache;
class Control;
class FrameClock;

// A display object that zooms with the pinch gesture (viewers, drawing views).
class Pinchable {
public:
    virtual ~Pinchable() = default;
    // One step: scale by `factor` about `at`, in window units.
    virtual void pinch(qreal factor, QPointF at) = 0;
};

// The stage's scene: what is drawn on it draws through the guide's art cache.
class StageScene : public QGraphicsScene {
public:
    using QGraphicsScene::QGraphicsScene;
    ArtCache *art() const { return m_art; }
    void setArt(ArtCache *art) { m_art = art; }

    // The control whose handler runs, while it runs (Control::activate()).
    Control *activating() const;
    class Activation {
    public:
        Activation(StageScene *scene, Control *control);
        ~Activation();
        Activation(const Activation &) = delete;
        Activation &operator=(const Activation &) = delete;

    private:
        QPointer<StageScene> m_scene;
        QPointer<Control> m_before;
    };

    // For the scripted driver alone: the control that took the last press,
    // so that a scripted tap can tell whether its press landed on the control
    // it meant or on what covers it. Nothing of the guide reads it.
    QPointer<QGraphicsObject> lastPressed;

private:
    ArtCache *m_art = nullptr;
    QPointer<Control> m_activating;
};

// The 640 x 1096 portrait stage, scaled to whatever window or screen it gets,
// keeping its aspect. Everything above this layer speaks stage (window) units.
class Stage : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr qreal width = 640;
    static constexpr qreal height = 1096;

    explicit Stage(QWidget *parent = nullptr);
    // The stage that shows an item, if any.
    static Stage *of(const QGraphicsItem *item);

    QGraphicsScene *scene() const { return m_scene; }
    // The art cache what the stage shows draws through; none draws directly.
    void setArtCache(ArtCache *art) { m_scene->setArt(art); }
    QGraphicsObject *lastPressed() const { return m_scene->lastPressed; }
    void clearLastPressed() { m_scene->lastPressed = nullptr; }
    QGraphicsObject *root() const { return m_root; }

    // Window units -> widget pixels of the view, and the scale in use.
    QPointF toWidget(QPointF stagePoint) const;
    // A rectangle in window units as the stage's own widget coordinates, for
    // widgets laid over it.
    QRect overlayRect(const QRectF &stageRect) const;
    qreal stageScale() const;

    // Renders the whole stage, as the window shows it, at stage size times scale.
    QImage grabStage(qreal scale = 1.0);

    // One pinch-zoom step with an incremental scale factor at a point in
    // window units, as the gesture delivers it: the topmost shown display
    // object there that zooms (a Pinchable, or one inside it) takes it.
    // False when nothing there zooms.
    bool pinch(qreal factor, QPointF at);

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    StageScene *m_scene;
    QGraphicsObject *m_root;
};

} // namespace ardevo
