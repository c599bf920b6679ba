/*
 * Runs a function once, after a widget's next paint. The overload for an item looks for a visible
 * view of the item's scene and passes its viewport to the widget overload; without one it falls
 * back to a zero timer.
 */
#include "runtime/afterframe.h"

#include <QEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ardevo {

namespace {

// Owned by the surface: if that goes before it paints, the function never runs.
class NextPaint : public QObject {
public:
    NextPaint(QWidget *surface, QObject *context, std::function<void()> then)
        : QObject(surface), m_context(context), m_then(std::move(then))
    {
        surface->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint event is still being delivered.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_context)
                        m_then();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        // Never consumes the event, so the surface still paints.
        return false;
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_then;
};

} // namespace

void afterNextFrame(QWidget *surface, QObject *context, std::function<void()> then)
{
    new NextPaint(surface, context, std::move(then));
}

void afterNextFrame(const QGraphicsItem *item, QObject *context, std::function<void()> then)
{
    if (QGraphicsScene *scene = item ? item->scene() : nullptr) {
        for (QGraphicsView *view : scene->views()) {
            if (view->isVisible()) {
                // `then` is moved away here, so the loop must end: one view's paint is enough.
                afterNextFrame(view->viewport(), context, std::move(then));
                return;
            }
        }
    }
    QTimer::singleShot(0, context, std::move(then));
}

} // namespace ardevo
