/*
 * Turns the window's events and the application's state changes into two signals, activated() and
 * background(). It only watches, and passes the events on.
 */
#include "runtime/lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace ardevo {

Lifecycle::Lifecycle(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
{
    window->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
            emit background();
    });
}

bool Lifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    // Minimising can also change the application's state, so receivers must accept background()
    // more than once in a row.
    if (event->type() == QEvent::WindowActivate)
        emit activated();
    else if (event->type() == QEvent::WindowStateChange && m_window->isMinimized())
        emit background();
    return QObject::eventFilter(watched, event);
}

} // namespace ardevo
