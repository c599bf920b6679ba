/*
 * Provides the one platform object the process shares. It offers no hardware plane, asks the
 * desktop's screen saver over the D-Bus session bus to hold off, and quits through
 * QCoreApplication. A missing bus or a refused request is logged, not reported to the caller.
 */
#include "platform/videoplatform.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace ardevo {

namespace {

class SystemVideoPlatform : public VideoPlatform {
public:
    VideoPlane *firstPlane() override { return nullptr; }

    void keepAwake() override
    {
        // Once set, the inhibition stays until the app quits: the bus drops
        // it with our connection, so there is nothing to undo by hand.
        if (m_inhibited)
            return;
        // Set before the attempt, so a failure is logged once and later calls do not try again.
        m_inhibited = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            qCInfo(diag) << "keep-awake: no session bus, the screen saver is not held off";
            return;
        }
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), bus);
        // The cookie is only checked for an error, not kept, because nothing here ends the
        // inhibition early.
        const QDBusReply<uint> cookie =
            saver.call(QStringLiteral("Inhibit"), QCoreApplication::applicationName(),
                       QStringLiteral("playing a how-to video"));
        if (!cookie.isValid())
            qCInfo(diag) << "keep-awake: the screen saver refused:" << cookie.error().message();
    }

    void quit() override { QCoreApplication::quit(); }

private:
    bool m_inhibited = false;
};

} // namespace

VideoPlatform &VideoPlatform::system()
{
    // Built on the first call.
    static SystemVideoPlatform platform;
    return platform;
}

} // namespace ardevo
