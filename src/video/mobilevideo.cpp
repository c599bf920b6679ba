#include "video/mobilevideo.h"

#include "platform/afterframe.h"
#include "platform/log.h"
#include "platform/videoplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#ifndef ARDEVO_SOURCE_ASSETS
#define ARDEVO_SOURCE_ASSETS ""
#endif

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
    close();
}

QString MobileVideo::resolve(const QString &mymoov)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList roots = {appDir, appDir + QStringLiteral("/../share/ardevo"),
                               QStringLiteral(ARDEVO_SOURCE_ASSETS)};
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        const QString path = QDir(root).filePath(mymoov);
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    }
    return {};
}

QVariant MobileVideo::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSceneHasChanged && value.value<QGraphicsScene *>()) {
        // Started after the frame that shows the page: making a player takes
        // longer than drawing the page. The platform answers the plane question
        // on a later turn of the event loop; a showing that is undone before
        // then starts nothing.
        const quint64 showing = ++m_showing;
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
    m_frames = 0;
    auto *stream = new QMediaPlayer(this);
    m_stream = stream;
    bool ended = false;
    connect(stream, &QMediaPlayer::mediaStatusChanged, this,
            [this, stream, ended](QMediaPlayer::MediaStatus s) mutable {
                if (s != QMediaPlayer::EndOfMedia || ended || stream != m_stream)
                    return;
                ended = true;
                emit StopEvent();
            });
    connect(stream, &QMediaPlayer::errorOccurred, this,
            [this, path](QMediaPlayer::Error, const QString &why) {
                qCWarning(diag) << "video: cannot play" << path << ":" << why;
                close();
            });
    if (VideoPlane *plane = m_platform.firstPlane()) {
        plane->setViewport(m_viewport);
        plane->attach(stream);
    } else {
        if (!m_video) {
            m_video = new QGraphicsVideoItem(this);
            m_video->setAspectRatioMode(Qt::IgnoreAspectRatio);
            m_video->setSize({baseWidth, baseHeight});
            connect(m_video->videoSink(), &QVideoSink::videoFrameChanged, this, [this] { ++m_frames; });
        }
        m_video->setPos(m_videoPos);
        m_video->setTransform(QTransform::fromScale(m_l, m_k));
        stream->setVideoOutput(m_video);
    }
    stream->setSource(QUrl::fromLocalFile(path));
    stream->play();
}

void MobileVideo::togglePause()
{
    if (!m_stream)
        return;
    if (m_stream->playbackState() == QMediaPlayer::PlayingState)
        m_stream->pause();
    else
        m_stream->play();
}

void MobileVideo::close()
{
    if (!m_stream)
        return;
    QMediaPlayer *stream = m_stream;
    m_stream = nullptr;
    stream->disconnect(this);
    stream->stop();
    stream->setVideoOutput(nullptr);
    stream->deleteLater();
}

void MobileVideo::handleDeactivate()
{
    m_platform.quit();
}

} // namespace ardevo
