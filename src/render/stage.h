#pragma once
#include "render/focusring.h"

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointF>
#include <QPointer>
#include <QTouchEvent>
#include <utility>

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
    // Moves the drawing by `delta` window units as a drag and its release
    // would (the arrow keys, the wheel); where that opens a gap it eases back.
    virtual void pan(QPointF delta) { Q_UNUSED(delta); }
};

// A display object whose content is taller than its window onto it (the
// service report, the reassembly drawing): the keys and the wheel move it
// as a drag does.
class Scrollable {
public:
    virtual ~Scrollable() = default;
    // Moves the content by `dy` window units (positive: towards its start).
    virtual void scrollBy(qreal dy) = 0;
    virtual void scrollToStart() = 0;
    virtual void scrollToEnd() = 0;
    // The height of the window onto the content: Page Up and Down move most of it.
    virtual qreal viewHeight() const = 0;
    // Brings a rectangle of the content (scene units) into view: a control
    // the keyboard reaches is shown.
    virtual void ensureVisible(const QRectF &sceneRect) { Q_UNUSED(sceneRect); }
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

    // Where the last press landed, in scene units, before a gloved press
    // that missed every control was moved onto the one whose touch area it
    // fell in: how far a tap drifts is measured from here.
    QPointF pressedAt;

protected:
    // Tab and Shift+Tab go the stage's reading order, fields included.
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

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

    // While a finger's press is let go of because the touch became a pinch:
    // the release that ends it presses no control.
    bool isCancellingPress() const { return m_cancellingPress; }

    // The keyboard. The focus ring's look, for every control and field.
    const FocusRing &focusRing() const { return m_ring; }
    void setFocusRing(const FocusRing &ring);
    // Whether the focus is drawn: after a key, as desktops do, and not
    // after a finger or a click (a ring left around what a finger tapped
    // reads as a stuck control). A field shows its focus either way.
    bool showsFocus() const { return m_showsFocus; }
    void setShowsFocus(bool shows);
    // Tab and Shift+Tab: the next (previous) armed control or field in the
    // reading order, the chrome last, round to the first (last) again.
    bool moveFocus(bool forward);
    // Where the focus goes after the screen changed (a new page): it stays
    // where it is while that is still on screen (the back control, a field
    // the page focused), else the page's first control or field takes it.
    void settleFocus();
    // The page's first control or field takes the focus (what opened over
    // the page, as a dialog takes it); a control takes it.
    void focusFirst();
    void focusOn(Control *control);
    // A control took the focus: it is scrolled into view and a screen
    // reader is told.
    void focusReached(Control *control);
    // What has the focus: a control of the scene, a field, or nothing.
    QObject *focusedPart() const;
    // The close control of what lies on top (pop-up, step index, sheet,
    // drawing): the topmost shown and armed one, even where a zoom has
    // moved it out of sight. Escape presses it before it goes back.
    Control *topCloser() const;
    // Arrows, Page Up / Down, Home / End, + and -: the content on screen
    // scrolls, pans or zooms. False when the key is none of those, or
    // nothing on screen moves with it.
    bool moveContent(int key, Qt::KeyboardModifiers modifiers);

    // A field laid over the stage moved (it follows a page that scrolls): its ring follows.
    void fieldMoved() { updateFieldRing(); }

    // The scheme changed: the window's ground and everything on it are drawn again.
    void schemeChanged();

    // Gloves. How many window units a millimetre of the screen is, as the
    // screen reports its size (a test sets it); the touch area of every
    // control shown, grown to at least `gloveTarget` millimetres where the
    // scheme asks for gloves and split half-way where two would meet; and
    // how far a gloved tap may drift between press and release.
    static constexpr qreal gloveTarget = 12;
    static constexpr qreal gloveDrift = 6;
    qreal unitsPerMillimetre() const;
    void setUnitsPerMillimetre(qreal units) { m_unitsPerMm = units; }
    struct TouchArea {
        Control *control;
        QRectF rect; // scene units
    };
    QList<TouchArea> touchAreas() const;
    // The control whose touch area holds a scene point, if any.
    Control *touchedControl(QPointF scenePoint) const;

    // What a screen reader is told. The page's title names the window.
    QString pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString &title);
    // Said at once (a reading's verdict), and kept as the last thing said
    // until it is forgotten (the technician moved on).
    void announce(const QString &text);
    void forgetAnnouncement();
    QString lastAnnouncement() const { return m_announcement; }

signals:
    void resized();
    void pageTitleChanged();
    void announced(const QString &text);
    void announcementForgotten();
    // A control or a field took the keyboard focus.
    void focusMoved(QObject *to);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class StageScene;
    Scrollable *scrollableOnScreen() const;
    Pinchable *pinchableOnScreen(QGraphicsItem **item = nullptr) const;
    QWidget *focusedField() const;
    void updateFieldRing();
    bool touch(QTouchEvent *event);
    void touchPointer(QEvent::Type type, QPointF at);
    void cancelTouchPress();

    // The fingers on the stage: the one that presses as the pointer does,
    // or the two of a pinch and how far apart they were last.
    struct Touch {
        int finger = -1;
        QPointF at; // viewport pixels
        bool pressed = false;
        bool pinching = false;
        std::pair<int, int> pinchIds{-1, -1};
        qreal distance = 0;
    };
    Touch m_touch;
    bool m_cancellingPress = false;

    StageScene *m_scene;
    QGraphicsObject *m_root;
    FocusRing m_ring;
    bool m_showsFocus = false;
    QRectF m_fieldRing; // where the ring around the focused field was drawn
    QString m_pageTitle;
    QString m_announcement;
    qreal m_unitsPerMm = 0;
};

} // namespace ardevo
