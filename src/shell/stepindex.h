#pragma once
#include "core/contentmodel.h"
#include "render/control.h"

#include <QGraphicsObject>
#include <QList>
#include <QStringList>

namespace ardevo {

class Label;
class Navigator;
class PageRegistry;
class SHMAIN;

// One family entry of the index's left column, named after its family.
class FamilyEntry : public Control {
    Q_OBJECT
public:
    FamilyEntry(const QString &family, const QString &subtitle, QGraphicsItem *parent = nullptr);

    static constexpr qreal width = 428;
    static constexpr qreal height = 56;

    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);

    QRectF boundingRect() const override { return QRectF(0, 0, width, height); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    QString m_subtitle;
    QColor m_fill;
};

// A numbered step of the chosen family, named after its step word. It has
// no tappable part of its own: a tap anywhere on it is a tap on the button.
class StepButton : public Control {
    Q_OBJECT
public:
    StepButton(const QString &word, int number, QGraphicsItem *parent = nullptr);

    static constexpr qreal width = 80;
    static constexpr qreal height = 54;

    int number() const { return m_number; }
    // A step that no page provides is drawn faded; it still takes the tap.
    void setHole(bool hole);
    bool isHole() const { return m_hole; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

private:
    int m_number;
    bool m_hole = false;
};

// The step index: one object for the whole run, opened over the page by the
// host's go-to button. The left column lists the families the documents
// put in the index (`index` lines); a tap on one fills the right-hand holder with its numbered steps, and a tap on
// a step opens that step's page through the host. Being one object, it
// keeps the chosen family, its steps and the highlight between openings.
class StepIndex : public QGraphicsObject {
    Q_OBJECT
public:
    // The families in list order with the number of steps each shows.
    const QList<IndexEntry> &families() const { return m_families; }
    // The step words, "one" to "twentyfive".
    static const QStringList &stepWords();

    static inline const QColor highlight{0xFF, 0x00, 0x00};
    static inline const QColor unhighlight{0xFF, 0xFF, 0xFF};

    StepIndex(SHMAIN &host, const PageRegistry &registry, const QList<IndexEntry> &families,
              QGraphicsItem *parent = nullptr);
    ~StepIndex() override;

    QRectF boundingRect() const override { return QRectF(0, 0, 640, 941); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override;

    QString chosenFamily() const { return m_chosen; }
    QGraphicsObject *lbtnHolder() const { return m_left; }
    QGraphicsObject *rbtnHolder() const { return m_right; }

    // What the index's controls do, in its own vocabulary.
    void storeit(const QString &family);
    void changecolor(FamilyEntry *entry);
    void rightbtns(int q);
    void putemtogether(StepButton *button);
    void exitindex();

protected:
    // Taps that miss every control stop here: nothing under the index is reached.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    SHMAIN &m_host;
    const PageRegistry &m_registry;
    QList<IndexEntry> m_families;
    QGraphicsObject *m_art = nullptr;
    QGraphicsObject *m_left = nullptr;
    QGraphicsObject *m_right = nullptr;
    Label *m_note = nullptr;
    QList<StepButton *> m_steps; // all twenty-five, placed or not
    QString m_chosen;
    FamilyEntry *m_focused = nullptr;
};

} // namespace ardevo
