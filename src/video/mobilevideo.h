#pragma once
#include <QGraphicsObject>
#include <QMediaPlayer>
#include <QPointer>
#include <QRectF>

class QGraphicsVideoItem;

namespace ardevo {

class VideoPlatform;

// The playback object a video page places on itself. Each time it is put on
// screen it opens a new stream from the start of its file: on the platform's
// hardware plane when there is one, otherwise in a software video item of
// its own. It holds the device awake while it lives and quits the app when
// the app goes to the background.
class MobileVideo : public QGraphicsObject {
    Q_OBJECT
public:
    // The platform's software video object is 320 x 240 before its scales.
    static constexpr qreal baseWidth = 320;
    static constexpr qreal baseHeight = 240;

    MobileVideo(const QString &mymoov, qreal x, qreal y, qreal w, qreal h, qreal i, qreal j, qreal k, qreal l,
                VideoPlatform &platform, QGraphicsItem *parent = nullptr);
    ~MobileVideo() override;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    // Unset until the first showing has started playback.
    QMediaPlayer *stream() const { return m_stream; }
    void togglePause();
    void close();

    // The software video item while playback runs without a hardware plane.
    QGraphicsVideoItem *softwareVideo() const { return m_video; }
    QString file() const { return m_mymoov; }
    // Frames the current stream has put on the software video so far.
    int framesShown() const { return m_frames; }

    // The app was sent to the background while this object exists.
    void handleDeactivate();

    // Where a packaged video path such as "video/Voltaje.mp4" lives: beside
    // the program, in the installed share folder, or in the source tree.
    static QString resolve(const QString &mymoov);

signals:
    // Sent once per stream when playback reaches the end of the file.
    void StopEvent();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    void start();

    QString m_mymoov;
    QRectF m_viewport;
    QPointF m_videoPos;
    qreal m_k;
    qreal m_l;
    VideoPlatform &m_platform;
    QPointer<QMediaPlayer> m_stream;
    QGraphicsVideoItem *m_video = nullptr;
    quint64 m_showing = 0;
    int m_frames = 0;
};

} // namespace ardevo
