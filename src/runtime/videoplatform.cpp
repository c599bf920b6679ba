/*
 * Loads the player module on first demand and holds off a desktop's screen saver, each behind a
 * flag set before the attempt, so that a failure is not retried by the same object.
 */
#include "runtime/videoplatform.h"

#include "core/log.h"
#include "runtime/modules.h"
#include "runtime/videoengine.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace ardevo {

// Constructor and destructor are defined here, where VideoEngine is a complete type: the header
// only declares it, and the unique_ptr must see its destructor to delete it.
VideoPlatform::VideoPlatform() = default;
VideoPlatform::~VideoPlatform() = default;

VideoEngine *VideoPlatform::engine()
{
    if (!m_loaded) {
        m_loaded = true;
        auto *entry =
            reinterpret_cast<ArdevoVideoEngineEntry *>(modules::entry("ardevo_videoengine", "ardevo_video_engine"));
        // Without an entry the pointer stays null, and so does the answer to later calls.
        if (entry)
            m_engine.reset(entry());
    }
    return m_engine.get();
}

void DesktopVideoPlatform::keepAwake()
{
    // Once set, the inhibition stays until the app quits: the bus drops
    // it with our connection, so there is nothing to undo by hand.
    if (m_inhibited)
        return;
    m_inhibited = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(diag) << "keep-awake: no session bus, the screen saver is not held off";
        return;
    }
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    const QDBusReply<uint> cookie = saver.call(QStringLiteral("Inhibit"), QCoreApplication::applicationName(),
                                               QStringLiteral("playing a how-to video"));
    if (!cookie.isValid())
        qCInfo(diag) << "keep-awake: the screen saver refused:" << cookie.error().message();
}

void DesktopVideoPlatform::quit()
{
    QCoreApplication::quit();
}

} // namespace ardevo
