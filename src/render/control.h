#pragma once
#include "render/artcache.h"

#include <QGraphicsObject>
#include <QStringList>
#include <functional>

namespace ardevo {

// Anything a technician presses. A control holds at most one handler: arming
// an armed control changes nothing, so a page may arm on every showing. A
// one-shot handler disarms itself before it runs, so a control acts once per
// showing.
//
// There is one way to press it, activate(): a tap (press and release on the
// control), Return or Space while it has the keyboard focus, a screen
// reader's press and the scripted driver's tap all come to it. While its
// handler runs, the control is what is being activated on its stage
// (activating()), so whatever the handler moves is known to be caused by it.
//
// It takes the keyboard focus when it is pressed or reached with Tab, and
// draws the stage's focus ring around itself while the focus is shown
// (Stage::showsFocus: after a key, not after a finger).
class Control : public QGraphicsObject {
    Q_OBJECT
public:
    enum class Arming { OneShot, Persistent };
    using Handler = std::function<void()>;

    explicit Control(const QString &name, QGraphicsItem *parent = nullptr);

    void arm(Handler handler, Arming mode = Arming::OneShot);
    void disarm();
    bool isArmed() const { return bool(m_handler); }

    // Runs the handler: what every kind of press does.
    void activate();

    // What a screen reader says for the control: its visible label, and
    // what the control says below it (a subtitle) as its description.
    // Art that draws its words names the control by them (SvgSymbol).
    virtual QString accessibleName() const
    {
        return m_accessibleName.isEmpty() ? objectName() : m_accessibleName;
    }
    void setAccessibleName(const QString &name);
    virtual QString accessibleDescription() const { return m_accessibleDescription; }
    void setAccessibleDescription(const QString &description) { m_accessibleDescription = description; }

    // A control that closes what lies on top (a pop-up's, a sheet's or the
    // step index's close box): Escape presses the topmost one shown before
    // it goes back a page (Stage::topCloser).
    bool closes() const { return m_closes; }
    void setCloses(bool closes) { m_closes = closes; }

    // The rectangle the focus ring goes around, in item units.
    virtual QRectF focusRect() const { return boundingRect(); }
    // Shows or hides the ring as the focus and the stage say.
    void updateFocusRing();

    // Labelled states; "up" and "down" follow the pointer, others are the art's.
    QString state() const { return m_state; }
    void setState(const QString &state);

signals:
    // The name a screen reader reads changed (a pause control now resumes).
    void accessibleNameChanged();

protected:
    // The name given with setAccessibleName, if any.
    QString givenName() const { return m_accessibleName; }
    QString givenDescription() const { return m_accessibleDescription; }
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    virtual void stateChanged() { update(); }
    // Whether a move or release of the press is still on the control.
    bool stillPressed(QGraphicsSceneMouseEvent *event) const;

private:
    class Ring;
    Handler m_handler;
    QString m_accessibleName;
    QString m_accessibleDescription;
    bool m_closes = false;
    Ring *m_ring = nullptr;
    Arming m_mode = Arming::OneShot;
    QString m_state = QStringLiteral("up");
};

// The control whose handler is running on the stage that shows `item`, while
// it runs; null at any other time.
Control *activating(const QGraphicsItem *item);

// The guide's own button: rounded, a label in words, a clear pressed state.
class Button : public Control {
    Q_OBJECT
public:
    enum class Style { Answer, Picture, Next, Plain };

    Button(const QString &name, const QString &label, QSizeF size, Style style = Style::Answer,
           QGraphicsItem *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setStyle(Style style);
    // The button itself; its rectangle also holds the pressed outline and the shadow.
    QRectF bodyRect() const { return QRectF(QPointF(0, 0), m_size); }
    QRectF focusRect() const override { return bodyRect(); }
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    struct Look {
        QColor fill, ink, edge;
        QRectF body;
    };
    Look look() const;
    void drawFace(QPainter *painter) const;
    void drawWords(QPainter *painter) const;

    QString m_label;
    QSizeF m_size;
    Style m_style;
    ArtCache::Trace m_faceTrace, m_wordsTrace;
};

} // namespace ardevo
