#pragma once
#include <QObject>
#include <functional>

class QGraphicsItem;
class QWidget;

namespace ardevo {

// Runs `then` on the turn of the event loop after `surface` next paints, so
// the frame reaches the screen before the work starts. Nothing runs once
// `context` is gone.
void afterNextFrame(QWidget *surface, QObject *context, std::function<void()> then);

// The same for the frame that shows `item`: after the next paint of a shown
// view of its scene, or on the next turn when no view of it is shown (a scene
// drawn off screen never paints a view).
void afterNextFrame(const QGraphicsItem *item, QObject *context, std::function<void()> then);

} // namespace ardevo
