// The how-to index and the video pages walked through the host, against the
// packaged videos and one short clip.
#include "guideharness.h"
#include "render/control.h"
#include "render/display.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "video/mobilevideo.h"
#include "video/videopage.h"
#include "waitfor.h"

#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QtTest>

using namespace ardevo;

// Runs each test on a guide of its own, started in init() and stopped in cleanup(). The tests walk
// the pages with run() scripts, as a user would, and use the helpers here to look behind the
// current page at its player. Pages change within the script, but streams start and close on later
// turns of the event loop, so checks on a stream go through waitFor().
class TestVideoPages : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    // Null when the current page is of another kind, which the helpers below rely on.
    VideoPage *videoPage() const { return qobject_cast<VideoPage *>(host()->current()); }
    // Null for three reasons: the current page is no video page, it has no player, or the player
    // has no stream. A wait for !stream() does not tell them apart.
    QMediaPlayer *stream() const
    {
        VideoPage *p = videoPage();
        return p && p->player() ? p->player()->stream() : nullptr;
    }
    bool playing() const { return stream() && stream()->playbackState() == QMediaPlayer::PlayingState; }
    // The voltage lesson's page playing `file` in its place, opened as the how-to index opens it.
    void showVideo(const QString &file)
    {
        // Replaces what builds the page but keeps its name, so navigation and history treat it as
        // the registered lesson. The file name is captured by value because the page is built
        // later, when navigation asks for it.
        guide->state().registry.replace(QStringLiteral("video_voltage"), [file](GuideState &state, const Route &) {
            return new VideoPage(state, QStringLiteral("video_voltage"), QStringLiteral("vid2txt"), file,
                                 {54, 90, 532, 944, 0, 0, 2.61, 1.06});
        });
        QVERIFY(guide->navigator()->dothis(QStringLiteral("video_voltage"), Cause::of(Cause::Kind::Named)));
    }

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    void indexOpensEachLesson_data();
    void indexOpensEachLesson();
    void pauseAndResume();
    void endOfVideoGoesBackOnePage();
    void homeAndBackCloseTheStream();
    void manifoldLeadsOnAndRestartsOnBack();
    void manifoldReturnsToOtherOpeners_data();
    void manifoldReturnsToOtherOpeners();
    void unplayableFileLeavesThePageUsable();
    void backgroundQuitsWhileAVideoPageLives();
};

// Each row gives the index button to tap, the page it must open and the file that page must hold.
void TestVideoPages::indexOpensEachLesson_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("file");
    QTest::newRow("voltage") << "voltbtn"
                             << "video_voltage"
                             << "video/Voltaje.mp4";
    QTest::newRow("continuity") << "contbtn"
                                << "video_continuity"
                                << "video/continuidad.mp4";
    QTest::newRow("resistance") << "resistbtn"
                                << "video_resistance"
                                << "video/resistencia.mp4";
    QTest::newRow("inlet pressure") << "manom1btn"
                                    << "video_manometer1"
                                    << "video/manometro.mp4";
    QTest::newRow("outlet pressure") << "manom2btn"
                                     << "video_manometer2"
                                     << "video/manometro2Pvert.mp4";
}

void TestVideoPages::indexOpensEachLesson()
{
    QFETCH(QString, control);
    QFETCH(QString, page);
    QFETCH(QString, file);
    // The state of pausebtn names what a tap would do, not what the stream is doing: "pause" while
    // playing, "play" while paused.
    run(QStringLiteral("open HowtoIndex\ntap %1\nexpect page %2\nexpect hidden homebutton\n"
                       "expect state pausebtn pause")
            .arg(control, page));
    QCOMPARE(videoPage()->mymoov, file);
    // The check above compares names alone; this one needs the file to be found, since an empty
    // result means it was not.
    QVERIFY2(!MobileVideo::resolve(file).isEmpty(), qPrintable(file + " is not packaged"));
    QVERIFY(waitFor([&] { return playing(); }));
    // The software picture fills the content area.
    const QGraphicsItem *picture = videoPage()->player()->softwareVideo();
    QVERIFY(picture);
    // Measured in the page's coordinates, so the scaling of the picture and of the items between
    // them is included.
    const QRectF r = picture->mapRectToItem(videoPage(), picture->boundingRect());
    // Compared in tenths of a unit: 6411 accepts widths from 641.05 up to 641.15, so small
    // floating-point differences do not matter.
    QCOMPARE(qRound(r.width() * 10), 6411);
    QCOMPARE(qRound(r.height() * 10), 9396);
    run(QStringLiteral("back\nexpect page HowtoIndex\nexpect visible homebutton"));
}

void TestVideoPages::pauseAndResume()
{
    run(QStringLiteral("open HowtoIndex\ntap voltbtn"));
    QVERIFY(waitFor([&] { return playing(); }));
    run(QStringLiteral("tap pausebtn\nexpect state pausebtn play"));
    QCOMPARE(stream()->playbackState(), QMediaPlayer::PausedState);
    run(QStringLiteral("tap pausebtn\nexpect state pausebtn pause"));
    QCOMPARE(stream()->playbackState(), QMediaPlayer::PlayingState);
    // Three taps from playing give paused, playing, paused. They come in one script with no wait
    // between them, so no tap may be lost or merged with the next.
    run(QStringLiteral("tap pausebtn\ntap pausebtn\ntap pausebtn\nexpect state pausebtn play"));
    QCOMPARE(stream()->playbackState(), QMediaPlayer::PausedState);
}

void TestVideoPages::endOfVideoGoesBackOnePage()
{
    run(QStringLiteral("open HowtoIndex"));
    // Hidden by hand, because showVideo() opens the page without a tap on the index. The later
    // check that home is visible then has something to show.
    host()->setShown(SHMAIN::Chrome::Home, false);
    // Opening the video adds one and its end must take that one off again: from 2, say, to 3 and
    // back to 2.
    const int before = guide->navigator()->history().counter;
    showVideo(QStringLiteral(ARDEVO_TEST_CLIP));
    QCOMPARE(guide->navigator()->history().counter, before + 1);
    QList<Cause::Kind> causes;
    // Connected after the video was opened, so the list holds the moves that follow and not the
    // opening itself. One VideoEnded entry means the page was left once, and for that reason.
    connect(guide->navigator(), &Navigator::moved, this, [&](const Move &m) { causes << m.cause.kind; });
    QVERIFY(waitFor(
        [&] { return host()->current() && host()->current()->name() == QLatin1String("HowtoIndex"); }));
    QCOMPARE(guide->navigator()->history().counter, before);
    QCOMPARE(causes, QList<Cause::Kind>{Cause::Kind::VideoEnded});
    run(QStringLiteral("expect visible homebutton"));
    // Nothing else arrives later to take the index away as well.
    QVERIFY(!waitFor([&] { return host()->current()->name() != QLatin1String("HowtoIndex"); }, 300));
}

void TestVideoPages::homeAndBackCloseTheStream()
{
    // From the index the home control is hidden; a procedure page opens a
    // video with home shown.
    for (const char *leave : {"home", "back"}) {
        run(QLatin1String(leave) == QLatin1String("home") ? QStringLiteral("open video_continuity")
                                                          : QStringLiteral("open HowtoIndex\ntap contbtn"));
        QVERIFY(waitFor([&] { return playing(); }));
        // Leaving may delete the player, so it is held by a pointer that clears itself. Deleted or
        // stopped both count as closed.
        QPointer<QMediaPlayer> s = stream();
        run(QString::fromLatin1(leave));
        QVERIFY2(waitFor([&] { return s.isNull() || s->playbackState() == QMediaPlayer::StoppedState; }),
                 leave);
        // Brings the guide back to the same place before the second way of leaving is tried.
        run(QStringLiteral("home"));
    }
}

namespace {

// Stand-ins for the procedure steps that open the manifold video, where this
// test's guide does not build them.
void standIns(GuideState &state)
{
    // Names already registered are passed over, so a real page is never replaced by an empty one.
    // Each name is copied into its lambda, which is called after this loop has ended.
    for (const char *name : {"AGS3_nine", "AGS3_seven", "HLS7_six", "SFS9_twelve"}) {
        const QString n = QString::fromLatin1(name);
        if (!state.registry.has(n))
            state.registry.add(n, [n](GuideState &, const Route &) { return new Page(n); });
    }
}

} // namespace

void TestVideoPages::manifoldLeadsOnAndRestartsOnBack()
{
    standIns(guide->state());
    run(QStringLiteral("open AGS3_nine"));
    if (!guide->navigator()->dothis(QStringLiteral("video_manifold"), Cause::of(Cause::Kind::Named)))
        QFAIL("video_manifold is not registered");
    QVERIFY(waitFor([&] { return playing(); }));
    QPointer<QMediaPlayer> first = stream();
    // Kept to compare addresses: back must show the page object held in the history, with a new
    // stream in it.
    VideoPage *manifold = videoPage();
    if (!guide->state().registry.has(QStringLiteral("AGS3_seven")))
        guide->state().registry.add(QStringLiteral("AGS3_seven"),
                                    [](GuideState &, const Route &) { return new Page(QStringLiteral("AGS3_seven")); });
    // Paused before leaving, so the "pause" state after coming back shows that the page started
    // afresh and did not keep the paused state.
    run(QStringLiteral("tap pausebtn\nexpect state pausebtn play\ntap nextbtn\nexpect page AGS3_seven"));
    QVERIFY(waitFor([&] { return first.isNull(); })); // leaving by next closes the stream
    run(QStringLiteral("back\nexpect page video_manifold\nexpect state pausebtn pause"));
    QCOMPARE(videoPage(), manifold);
    QVERIFY(waitFor([&] { return playing(); }));
    // In milliseconds, taken soon after playing resumes: the new stream began at the start.
    QVERIFY(stream()->position() < 1000);
}

// Opened from a step of another family, the video's next returns to that step:
// going on into the gas shutoff family would land at "replace the AGS".
void TestVideoPages::manifoldReturnsToOtherOpeners_data()
{
    QTest::addColumn<QString>("opener");
    QTest::newRow("high limit") << "HLS7_six";
    QTest::newRow("stack flue") << "SFS9_twelve";
}

void TestVideoPages::manifoldReturnsToOtherOpeners()
{
    QFETCH(QString, opener);
    standIns(guide->state());
    run(QStringLiteral("open %1").arg(opener));
    QVERIFY(guide->navigator()->dothis(QStringLiteral("video_manifold"), Cause::of(Cause::Kind::Named)));
    QCOMPARE(guide->navigator()->route().opener, opener);
    QVERIFY(waitFor([&] { return playing(); }));
    QPointer<QMediaPlayer> s = stream();
    QPointer<VideoPage> video = videoPage();
    // Taken while the video is current, when the entry before it is the step that opened it.
    const Page *step = guide->navigator()->history().previous();
    run(QStringLiteral("tap nextbtn\nexpect page %1").arg(opener));
    QCOMPARE(host()->current(), step); // the same step, not a new one
    QVERIFY(waitFor([&] { return s.isNull() || s->playbackState() == QMediaPlayer::StoppedState; }));
    // The video left the history, as back from it would have.
    QVERIFY(video.isNull() || !guide->navigator()->history().holds(video));
}

void TestVideoPages::unplayableFileLeavesThePageUsable()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file exists and can be opened but holds no video, so the failure comes from the backend
    // and not from a missing path.
    f.write(QByteArray(4096, 'x'));
    f.close();
    run(QStringLiteral("open HowtoIndex"));
    showVideo(broken);
    // Gives playback its turn to start; otherwise the wait below could be met before any stream
    // was made.
    QCoreApplication::processEvents();
    QVERIFY(waitFor([&] { return !stream(); }, 5000));
    // With no stream left the button still changes state and back still works.
    run(QStringLiteral("expect page video_voltage\ntap pausebtn\nexpect state pausebtn play\nback\n"
                       "expect page HowtoIndex"));
}

namespace {

// Offers no plane, so the pages use the software picture, and counts quits where a real platform
// would end the program.
class CountingPlatform : public VideoPlatform {
public:
    int quits = 0;
    VideoPlane *firstPlane() override { return nullptr; }
    void keepAwake() override {}
    void quit() override { ++quits; }
};

} // namespace

void TestVideoPages::backgroundQuitsWhileAVideoPageLives()
{
    CountingPlatform platform;
    // Set before a video page is opened, so that the page's player is made with this platform.
    guide->state().video = &platform;
    standIns(guide->state());
    run(QStringLiteral("open HowtoIndex\nbackground"));
    // The index is open and no video page has been made, so nothing asks to quit.
    QCOMPARE(platform.quits, 0);
    // Held in the history behind the page its next control opened.
    run(QStringLiteral(
        "open AGS3_nine\nopen video_manifold\ntap nextbtn\nexpect page AGS3_seven\nbackground"));
    // One quit, though the current page is not the video: being alive in the history is enough.
    QCOMPARE(platform.quits, 1);
    // Once home has discarded it, going to the background quits nothing.
    run(QStringLiteral("home"));
    // Runs the pending deleteLater() calls now. A discarded page still waiting for its deletion
    // could otherwise answer the next background and raise the count to 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    run(QStringLiteral("background"));
    // The count is never reset, so still 1 means that the last background added none.
    QCOMPARE(platform.quits, 1);
}

QTEST_MAIN(TestVideoPages)
#include "tst_videopages.moc"
