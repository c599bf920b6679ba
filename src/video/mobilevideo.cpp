#include "video/mobilevideo.h"

#include "core/log.h"
#include "runtime/afterframe.h"
#include "runtime/assetreader.h"
#include "runtime/videoengine.h"
#include "runtime/videoplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>

namespace ardevo {

MobileVideo::MobileVideo(const QString &mymoov, qreal x, qreal y, qreal w, qreal h, qreal i, qreal j, qreal k,
                         qreal l, VideoPlatform &platform, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_mymoov(mymoov), m_viewport(x, y, w, h), m_videoPos(i, j), m_k(k), m_l(l),
      m_platform(platform)
{
    setFlag(ItemHasNoContents);
    m_platform.keepAwake();
}

MobileVideo::~MobileVideo()
{
    // Cuts the player's callbacks while the members they use still exist.
    close();
}

QString MobileVideo::resolve(const QString &mymoov)
{
    return AssetReader::onDisk(mymoov);
}

QVariant MobileVideo::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSceneHasChanged && value.value<QGraphicsScene *>()) {
        // Started after the frame that shows the page: making a player takes
        // longer than drawing the page. The platform answers the plane question
        // on a later turn of the event loop; a showing that is undone before
        // then starts nothing.
        const quint64 showing = ++m_showing;
        // Shown, hidden and shown again counts 1, 2, 3: the start waiting with 1 finds 3 and does
        // nothing, and the one with 3 plays.
        afterNextFrame(this, this, [this, showing] {
            if (showing == m_showing && scene())
                start();
        });
    } else if (change == ItemSceneHasChanged) {
        ++m_showing;
    }
    return QGraphicsObject::itemChange(change, value);
}

void MobileVideo::start()
{
    close();
    const QString path = resolve(m_mymoov);
    if (path.isEmpty()) {
        qCWarning(diag) << "video: no packaged file" << m_mymoov << "- the page shows no video";
        return;
    }
    VideoEngine *engine = m_platform.engine();
    if (!engine) {
        qCWarning(diag) << "video: the player cannot be loaded;" << m_mymoov << "does not play";
        return;
    }
    m_frames = 0;
    VideoEngine::Events on;
    on.ended = [this](QMediaPlayer *stream) {
        if (stream == m_stream)
            emit StopEvent();
    };
    on.failed = [this, path](QMediaPlayer *stream, const QString &why) {
        qCWarning(diag) << "video: cannot play" << path << ":" << why;
        if (stream == m_stream)
            close();
    };
    on.frame = [this] { ++m_frames; };
    VideoPlane *plane = m_platform.firstPlane();
    if (plane)
        plane->setViewport(m_viewport);
    m_stream =
        engine->play(this, path, plane, this, m_video, m_videoPos, QTransform::fromScale(m_l, m_k), on);
}

void MobileVideo::togglePause()
{
    if (m_stream)
        if (VideoEngine *engine = m_platform.engine())
            engine->togglePause(m_stream);
}

void MobileVideo::close()
{
    if (!m_stream)
        return;
    QMediaPlayer *stream = m_stream;
    m_stream = nullptr;
    // A stream was made by the engine, which lives as long as the platform.
    if (VideoEngine *engine = m_platform.engine())
        engine->close(stream, this);
}

void MobileVideo::handleDeactivate()
{
    m_platform.quit();
}

} // namespace ardevo
