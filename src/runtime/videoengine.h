#pragma once
#include <QPointF>
#include <QString>
#include <QTransform>
#include <functional>

class QGraphicsItem;
class QGraphicsVideoItem;
class QMediaPlayer;
class QObject;

namespace ardevo {

class VideoPlane;

// What opens and plays a video file. It lives in a module of its own, loaded
// by the video platform the first time a video page starts a stream: the
// media framework and its audio chain take longer to load than the guide
// takes to show its home screen, and most runs of the guide play no video.
class VideoEngine {
public:
    struct Events {
        std::function<void(QMediaPlayer *)> ended;                  // playback reached the end of the file
        std::function<void(QMediaPlayer *, const QString &)> failed; // the file cannot be played; why
        std::function<void()> frame;                  // a frame reached the software video
    };

    virtual ~VideoEngine() = default;

    // A new player of `owner`, playing `path`: on `plane` when there is one,
    // otherwise in `software`, made as a child of `holder` the first time
    // (320 x 240 before `scale`, at `at`).
    virtual QMediaPlayer *play(QObject *owner, const QString &path, VideoPlane *plane, QGraphicsItem *holder,
                               QGraphicsVideoItem *&software, QPointF at, const QTransform &scale,
                               const Events &on) = 0;
    virtual void togglePause(QMediaPlayer *player) = 0;
    // Stops `player`, unhooks it from `owner` and deletes it on a later turn.
    virtual void close(QMediaPlayer *player, QObject *owner) = 0;
};

} // namespace ardevo

// The one symbol the module exports: a new engine, the caller's to keep.
extern "C" using ArdevoVideoEngineEntry = ardevo::VideoEngine *();
