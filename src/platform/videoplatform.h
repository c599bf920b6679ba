#pragma once
#include <QRectF>
#include <functional>

class QMediaPlayer;

namespace ardevo {

// A hardware video plane: drawn by the platform behind the whole window, in
// window coordinates. A desktop window has none; a device that offers one
// hands it out through VideoPlatform.
class VideoPlane {
public:
    virtual ~VideoPlane() = default;
    virtual void setViewport(const QRectF &windowRect) = 0;
    virtual void attach(QMediaPlayer *stream) = 0;
};

// What the runtime offers the playback object: the first hardware plane (if
// any), keeping the device awake, and quitting. Tests pass a stand-in.
class VideoPlatform {
public:
    virtual ~VideoPlatform() = default;
    // Null where the window offers no hardware plane (every desktop).
    virtual VideoPlane *firstPlane() = 0;
    virtual void keepAwake() = 0;
    virtual void quit() = 0;

    // The platform of this process: no plane, the desktop's screensaver
    // inhibition where a session bus offers it, and QCoreApplication::quit.
    static VideoPlatform &system();
};

} // namespace ardevo
