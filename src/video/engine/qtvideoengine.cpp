// The player module: the only code of the guide that links the media
// framework. Loaded by the video platform when a video first plays.
#include "runtime/videoengine.h"
#include "runtime/videoplatform.h"

#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>

namespace ardevo {
namespace {

class QtVideoEngine final : public VideoEngine {
public:
    QMediaPlayer *play(QObject *owner, const QString &path, VideoPlane *plane, QGraphicsItem *holder,
                       QGraphicsVideoItem *&software, QPointF at, const QTransform &scale,
                       const Events &on) override
    {
        auto *stream = new QMediaPlayer(owner);
        bool ended = false;
        // The lambda is mutable and keeps its own copy of ended, so the flag lasts between signals
        // and done runs once per stream even if EndOfMedia is reported again.
        QObject::connect(stream, &QMediaPlayer::mediaStatusChanged, owner,
                         [stream, ended, done = on.ended](QMediaPlayer::MediaStatus s) mutable {
                             if (s != QMediaPlayer::EndOfMedia || ended)
                                 return;
                             ended = true;
                             done(stream);
                         });
        QObject::connect(stream, &QMediaPlayer::errorOccurred, owner,
                         [stream, failed = on.failed](QMediaPlayer::Error, const QString &why) {
                             failed(stream, why);
                         });
        if (plane) {
            plane->attach(stream);
        } else {
            // software refers to the caller's pointer: the first play without a plane fills it and
            // later ones reuse the item, so its frame signal is connected once and keeps the first
            // on.frame.
            if (!software) {
                software = new QGraphicsVideoItem(holder);
                software->setAspectRatioMode(Qt::IgnoreAspectRatio);
                software->setSize({320, 240});
                QObject::connect(software->videoSink(), &QVideoSink::videoFrameChanged, owner,
                                 [frame = on.frame] { frame(); });
            }
            software->setPos(at);
            // The scale works on the 320 x 240 item from its top-left corner: factors 2 and 1.5
            // make it 640 x 360.
            software->setTransform(scale);
            stream->setVideoOutput(software);
        }
        stream->setSource(QUrl::fromLocalFile(path));
        stream->play();
        return stream;
    }

    void togglePause(QMediaPlayer *stream) override
    {
        // A stopped stream, such as one that reached its end, takes the play branch too.
        if (stream->playbackState() == QMediaPlayer::PlayingState)
            stream->pause();
        else
            stream->play();
    }

    void close(QMediaPlayer *stream, QObject *owner) override
    {
        // Cutting the owner's connections first keeps stop() from calling back into it.
        stream->disconnect(owner);
        stream->stop();
        stream->setVideoOutput(nullptr);
        // Deletion waits for the event loop because close() can be reached from this stream's own
        // errorOccurred signal, through on.failed.
        stream->deleteLater();
    }
};

} // namespace
} // namespace ardevo

extern "C" Q_DECL_EXPORT ardevo::VideoEngine *ardevo_video_engine()
{
    return new ardevo::QtVideoEngine;
}
