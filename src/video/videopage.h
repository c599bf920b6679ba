#pragma once
#include "shell/page.h"
#include "shell/pageroles.h"

#include <QPointer>

namespace ardevo {

class Control;
class GuideState;
class MobileVideo;
class SpokenWords;

// Where a page's video sits: the hardware plane's window rectangle and the
// software video's place and scales inside the playback object.
struct VideoPlacement {
    qreal x, y, w, h;
    qreal i, j, k, l;
};

// A page that plays one packaged video over its art, with a pause control,
// and goes back one page when the video ends. Its stream is closed whenever
// the page leaves the screen, by whatever route.
class VideoPage : public Page, public VideoHolder, public VideoHandle {
    Q_OBJECT
public:
    // `next` is where the next control leads from the page `from`; from any
    // other opener it returns to that opener.
    VideoPage(GuideState &state, const QString &name, const QString &art, const QString &file,
              const VideoPlacement &placement, const QString &next = {}, const QString &from = {});
    ~VideoPage() override;

    QString mymoov;
    QGraphicsObject *textlayer = nullptr;

    VideoHandle *thisvid() override { return this; }
    void closeStream() override;
    QGraphicsItem *videoItem() override;
    MobileVideo *player() const { return m_video; }
    // What the video shows in its frames, for a screen reader: the lesson's
    // title and what it teaches, and whether it plays.
    void setSpokenTitle(const QString &title, const QString &teaches);

protected:
    void shown() override;
    void left() override;

private:
    void togglepause();
    void toggleplay();
    void videoEnded();
    Control *pausebtn() const;
    void sayState(bool playing);

    QPointer<MobileVideo> m_video;
    SpokenWords *m_spoken = nullptr;
    QString m_title, m_teaches;
    QString m_next;
    QString m_from;
};

} // namespace ardevo
