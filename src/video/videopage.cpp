#include "video/videopage.h"

#include "core/log.h"
#include "render/control.h"
#include "render/display.h"
#include "render/spokenwords.h"
#include "render/symbollibrary.h"
#include "runtime/lifecycle.h"
#include "runtime/videoplatform.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"
#include "video/mobilevideo.h"

namespace ardevo {

namespace {

// The how-to lessons fill the content area; the manifold video is a band
// near the top of its page, with the words and controls below it.
constexpr VideoPlacement kFull{54, 90, 532, 944, 0, 0, 2.61, 1.06};
constexpr VideoPlacement kBand{21, 122, 600, 360, 10, 22, 1, 1};

} // namespace

// Every lesson of the catalogue plays full size on the same art; the guide
// registers a page of this kind for each (shell/guidestate.cpp).
const bool lessonKind =
    PageRegistry::addKind(QStringLiteral("lesson"), [](GuideState &state, const Route &route) -> Page * {
        const Lesson *lesson = state.catalogues.lessons.lesson(route.page());
        if (!lesson)
            return nullptr;
        auto *page = new VideoPage(state, route.page(), QStringLiteral("vid2txt"), lesson->file, kFull);
        const qsizetype section = state.catalogues.sections.indexOfKey(lesson->section);
        page->setSpokenTitle(section >= 0 ? state.catalogues.sections.at(section).title : QString(),
                             lesson->teaches);
        return page;
    });

// The manifold video is no lesson: procedures open it, and it leads on into one.
ARDEVO_REGISTER_PAGE("video_manifold",
                     new VideoPage(state, QStringLiteral("video_manifold"), QStringLiteral("vid1txt"),
                                   QStringLiteral("video/colector.mp4"), kBand, QStringLiteral("AGS3_seven"),
                                   QStringLiteral("AGS3_nine")));
ARDEVO_EXPECT_CHILDREN("video_manifold", QStringLiteral("pausebtn"), QStringLiteral("nextbtn"));

VideoPage::VideoPage(GuideState &state, const QString &name, const QString &art, const QString &file,
                     const VideoPlacement &p, const QString &next, const QString &from)
    : Page(name), mymoov(file), m_next(next), m_from(from)
{
    textlayer = state.symbols.create(art);
    if (textlayer) {
        textlayer->setParentItem(this);
        // The art leaves the video's rectangle clear, so its controls may
        // sit above a software video that fills the page.
        textlayer->setZValue(1);
    }
    m_video = new MobileVideo(mymoov, p.x, p.y, p.w, p.h, p.i, p.j, p.k, p.l, *state.video);
    // The app quits when sent to the background while a playback object
    // exists: on screen or held in the history, as long as this page lives.
    if (state.lifecycle)
        connect(state.lifecycle, &Lifecycle::background, m_video, &MobileVideo::handleDeactivate);
    m_video->setObjectName(QStringLiteral("thisvid"));
    m_video->setTransform(QTransform::fromScale(1.89, 1.5));
    connect(m_video, &MobileVideo::StopEvent, this, &VideoPage::videoEnded);
}

void VideoPage::setSpokenTitle(const QString &title, const QString &teaches)
{
    m_title = title;
    m_teaches = teaches;
    if (!m_spoken) {
        // Where the frames show the lesson's heading, beside the pause control.
        m_spoken = new SpokenWords(QStringLiteral("spoken"), QRectF(0, 0, 460, 130), this);
        m_spoken->setZValue(2);
    }
    sayState(true);
}

void VideoPage::sayState(bool playing)
{
    if (!m_spoken)
        return;
    QList<Words> words;
    if (!m_title.isEmpty())
        words.append({m_title, QRectF(16, 10, 440, 40), TextRole::Heading});
    if (!m_teaches.isEmpty())
        words.append({m_teaches, QRectF(16, 52, 440, 36), TextRole::Plain});
    words.append({playing ? QStringLiteral("Video en reproducción") : QStringLiteral("Video en pausa"),
                  QRectF(16, 90, 440, 32), TextRole::Note});
    m_spoken->setWords(words);
}

Control *VideoPage::pausebtn() const
{
    return textlayer ? findNamed<Control>(textlayer, QStringLiteral("pausebtn")) : nullptr;
}

void VideoPage::shown()
{
    if (!m_video)
        return;
    // Adding the playback object starts a new stream from the beginning.
    m_video->setParentItem(this);
    if (Control *pause = pausebtn()) {
        pause->disarm();
        pause->setState(QStringLiteral("pause"));
        pause->arm([this] { togglepause(); });
    }
    sayState(true);
    if (!m_next.isEmpty())
        if (auto *next = findNamed<Control>(textlayer, QStringLiteral("nextbtn")))
            next->arm([this] {
                closeStream();
                // The manifold video is opened from four steps of three families;
                // only the gas shutoff step goes on to its own family's next step.
                // From the high limit or stack flue steps, leading into the gas
                // shutoff family would drop the technician at "replace the AGS":
                // they get their own walk back instead.
                SHMAIN *h = host();
                const Route *route = h ? h->navigator().routeOf(this) : nullptr;
                if (!route || m_from.isEmpty() || route->opener.isEmpty() || route->opener == m_from)
                    goTo(m_next);
                else
                    goBack();
            });
}

void VideoPage::left()
{
    // The playback object stays a child of the page (which owns it); it
    // starts a new stream when the page is back on screen.
    closeStream();
}

VideoPage::~VideoPage()
{
    if (m_video && !m_video->parentItem())
        delete m_video.data();
}

void VideoPage::togglepause()
{
    if (m_video)
        m_video->togglePause();
    if (Control *pause = pausebtn()) {
        pause->setState(QStringLiteral("play"));
        pause->arm([this] { toggleplay(); });
    }
    sayState(false);
}

void VideoPage::toggleplay()
{
    if (m_video)
        m_video->togglePause();
    if (Control *pause = pausebtn()) {
        pause->setState(QStringLiteral("pause"));
        pause->arm([this] { togglepause(); });
    }
    sayState(true);
}

void VideoPage::videoEnded()
{
    goBack(Cause::of(Cause::Kind::VideoEnded));
}

void VideoPage::closeStream()
{
    if (m_video)
        m_video->close();
}

QGraphicsItem *VideoPage::videoItem()
{
    return m_video;
}

} // namespace ardevo
