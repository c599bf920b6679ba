/*
 * Turns stage and application events into the two signals activated() and background(). Minimising
 * and the application state are separate sources and neither remembers the other, so a receiver
 * has to bear repeated background() signals.
 */
#include "platform/lifecycle.h"

#include "platform/stage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindowStateChangeEvent>

namespace ardevo {

Lifecycle::Lifecycle(Stage *stage, QObject *parent) : QObject(parent), m_stage(stage)
{
    connect(stage, &Stage::activated, this, &Lifecycle::activated);
    stage->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
            emit background();
    });
}

bool Lifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_stage && event->type() == QEvent::WindowStateChange && m_stage->isMinimized())
        emit background();
    // The filter only watches; the event still reaches the stage.
    return QObject::eventFilter(watched, event);
}

} // namespace ardevo
