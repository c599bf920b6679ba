#pragma once
#include <QRectF>
#include <memory>

class QMediaPlayer;

namespace ardevo {

class VideoEngine;

// A hardware video plane: drawn by the platform behind the whole window, in
// window coordinates. A desktop window has none; a device that offers one
// hands it out through VideoPlatform.
class VideoPlane {
public:
    virtual ~VideoPlane() = default;
    virtual void setViewport(const QRectF &windowRect) = 0;
    virtual void attach(QMediaPlayer *stream) = 0;
};

// What the runtime offers the playback object: the player, the first
// hardware plane (if any), keeping the device awake, and quitting. The guide
// owns one and hands it to its video pages; tests pass a stand-in.
class VideoPlatform {
public:
    VideoPlatform();
    virtual ~VideoPlatform();
    VideoPlatform(const VideoPlatform &) = delete;
    VideoPlatform &operator=(const VideoPlatform &) = delete;

    // Null where the window offers no hardware plane (every desktop).
    virtual VideoPlane *firstPlane() = 0;
    virtual void keepAwake() = 0;
    virtual void quit() = 0;
    // The player, loaded from its module (runtime/modules.h) the first time a
    // video plays and kept while the platform lives; null when it cannot be
    // loaded (the log says why).
    virtual VideoEngine *engine();

private:
    std::unique_ptr<VideoEngine> m_engine;
    bool m_loaded = false;
};

// A desktop's: no plane, the desktop's screensaver inhibition where a session
// bus offers it, and QCoreApplication::quit.
class DesktopVideoPlatform : public VideoPlatform {
public:
    VideoPlane *firstPlane() override { return nullptr; }
    void keepAwake() override;
    void quit() override;

private:
    bool m_inhibited = false;
};

} // namespace ardevo
