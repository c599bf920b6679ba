#include "app/desktopkeys.h"

#include "render/control.h"
#include "render/display.h"
#include "render/stage.h"
#include "shell/shmain.h"

#include <QApplication>
#include <QKeyEvent>

namespace ardevo {

DesktopKeys::DesktopKeys(Stage *stage, SHMAIN *host, QObject *parent)
    : QObject(parent), m_stage(stage), m_host(host)
{
    // Installed on the application: keys typed into the reading field, a
    // child window of its own, must reach us as well.
    qApp->installEventFilter(this);
}

bool DesktopKeys::press(const QString &chromeControl)
{
    // A key presses the control as a finger would: through the control.
    Control *control = m_host->chromeControl(chromeControl);
    if (!control || !isShown(control))
        return false;
    control->activate();
    return true;
}

bool DesktopKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_stage->window())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Escape && mods == Qt::NoModifier) ||
        (key->key() == Qt::Key_Left && mods == Qt::AltModifier)) {
        // What lies on top closes first: a pop-up, the step index, a sheet
        // or a drawing, even one whose close box a zoom moved out of sight.
        if (Control *closer = m_stage->topCloser()) {
            closer->activate();
            return true;
        }
        return press(QStringLiteral("backbutton"));
    }
    if (key->key() == Qt::Key_Home && mods == Qt::AltModifier)
        return press(QStringLiteral("homebutton"));
    if (key->key() == Qt::Key_F11 && mods == Qt::NoModifier) {
        QWidget *window = m_stage->window();
        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
        return true;
    }
    return false;
}

} // namespace ardevo
