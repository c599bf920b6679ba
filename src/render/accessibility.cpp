#include "render/accessibility.h"

#include "render/control.h"
#include "render/display.h"
#include "render/stage.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGraphicsScene>
#include <QGraphicsView>

#include <algorithm>

namespace ardevo {

namespace {

// The controls a technician can see, in reading order: top to bottom, then
// left to right.
QList<Control *> shownControls(const Stage *stage)
{
    QList<Control *> out;
    for (QGraphicsItem *item : stage->scene()->items()) {
        auto *control = qobject_cast<Control *>(item->toGraphicsObject());
        if (control && isShown(control))
            out << control;
    }
    std::sort(out.begin(), out.end(), [](const Control *a, const Control *b) {
        const QPointF pa = a->sceneBoundingRect().topLeft(), pb = b->sceneBoundingRect().topLeft();
        return qFuzzyCompare(pa.y(), pb.y()) ? pa.x() < pb.x() : pa.y() < pb.y();
    });
    return out;
}

class AccessibleControl : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit AccessibleControl(Control *control) : QAccessibleObject(control) {}

    Control *control() const { return static_cast<Control *>(object()); }

    QAccessibleInterface *parent() const override
    {
        Stage *stage = Stage::of(control());
        return stage ? QAccessible::queryAccessibleInterface(stage) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? control()->accessibleName() : QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isShown(control());
        s.disabled = !control()->isArmed();
        s.pressed = control()->state() == QLatin1String("down");
        return s;
    }
    QRect rect() const override
    {
        Stage *stage = Stage::of(control());
        if (!stage)
            return {};
        const QRect inView = stage->mapFromScene(control()->sceneBoundingRect()).boundingRect();
        return QRect(stage->viewport()->mapToGlobal(inView.topLeft()), inView.size());
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            control()->activate();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

class AccessibleStage : public QAccessibleWidget {
public:
    explicit AccessibleStage(Stage *stage) : QAccessibleWidget(stage, QAccessible::Client) {}

    Stage *stage() const { return static_cast<Stage *>(widget()); }

    int childCount() const override { return int(shownControls(stage()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<Control *> controls = shownControls(stage());
        return index >= 0 && index < controls.size() ? QAccessible::queryAccessibleInterface(controls[index])
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(shownControls(stage()).indexOf(
                           qobject_cast<Control *>(const_cast<QAccessibleInterface *>(child)->object())))
                     : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? stage()->windowTitle() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ardevo::Stage"))
        if (auto *stage = qobject_cast<Stage *>(object))
            return new AccessibleStage(stage);
    if (className == QLatin1String("ardevo::Control"))
        if (auto *control = qobject_cast<Control *>(object))
            return new AccessibleControl(control);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace ardevo
