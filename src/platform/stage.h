#pragma once
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointF>
#include <QPointer>

namespace ardevo {

class FrameClock;

// The stage's scene. It remembers the control that took the last press, so
// a scripted tap can tell whether its press landed on the control it meant
// or on what covers it.
class StageScene : public QGraphicsScene {
public:
    using QGraphicsScene::QGraphicsScene;
    QPointer<QGraphicsObject> lastPressed;
};

// The 640 x 1096 portrait stage, scaled to whatever window or screen it gets,
// keeping its aspect. Everything above this layer speaks stage (window) units.
class Stage : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr qreal width = 640;
    static constexpr qreal height = 1096;

    explicit Stage(QWidget *parent = nullptr);

    QGraphicsScene *scene() const { return m_scene; }
    QGraphicsObject *lastPressed() const { return m_scene->lastPressed; }
    void clearLastPressed() { m_scene->lastPressed = nullptr; }
    QGraphicsObject *root() const { return m_root; }

    // Recorded as the root's setting; nothing draws in depth, so no projection is applied.
    struct Perspective { qreal fieldOfView = 0; QPointF centre; };
    void setPerspective(Perspective p) { m_perspective = p; }
    Perspective perspective() const { return m_perspective; }

    // Window units -> widget pixels of the view, and the scale in use.
    QPointF toWidget(QPointF stagePoint) const;
    qreal stageScale() const;

    // Renders the whole stage, as the window shows it, at stage size times scale.
    QImage grabStage(qreal scale = 1.0);

    // One pinch-zoom step with an incremental scale, at a point in window units.
    void simulatePinch(qreal factor, QPointF at) { emit pinched(factor, at); }

signals:
    void activated();
    void resized();
    // A pinch-zoom step: pages with zoomable views scale by `factor` about `at`.
    void pinched(qreal factor, QPointF at);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    StageScene *m_scene;
    QGraphicsObject *m_root;
    Perspective m_perspective;
};

} // namespace ardevo
