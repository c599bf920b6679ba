#include "runtime/videoplatform.h"
#include "video/mobilevideo.h"
#include "waitfor.h"

#include <QGraphicsScene>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ardevo;

namespace {

// Keeps the last rectangle and player it was given. The player is a bare pointer to compare with,
// not owned.
class StandInPlane : public VideoPlane {
public:
    QRectF viewport;
    QMediaPlayer *attached = nullptr;
    void setViewport(const QRectF &r) override { viewport = r; }
    void attach(QMediaPlayer *s) override { attached = s; }
};

class StandInPlatform : public VideoPlatform {
public:
    StandInPlane plane;
    // Off unless a test sets it, so by default firstPlane() returns null and the picture is drawn
    // in software.
    bool hasPlane = false;
    int awake = 0;
    int quits = 0;
    VideoPlane *firstPlane() override { return hasPlane ? &plane : nullptr; }
    void keepAwake() override { ++awake; }
    void quit() override { ++quits; }
};

} // namespace

class TestVideo : public QObject {
    Q_OBJECT
private slots:
    void softwareObjectAtItsPlaceAboveArt();
    void playerIsMadeAfterTheFrameThatShowsIt();
    void endOfFileSendsOneStopEvent();
    void showingAgainStartsANewStream();
    void hardwarePlaneWhenOffered();
    void unplayableFileLeavesNoVideo();
    void deactivateQuits();
};

void TestVideo::softwareObjectAtItsPlaceAboveArt()
{
    StandInPlatform platform;
    QGraphicsScene scene;
    MobileVideo video(QStringLiteral(ARDEVO_TEST_CLIP), 21, 122, 600, 360, 10, 22, 1.5, 2.0, platform);
    // Asked for once on construction, before the object is in a scene.
    QCOMPARE(platform.awake, 1);
    QVERIFY(!video.stream());
    video.togglePause(); // before playback: nothing to pause, nothing breaks
    scene.addItem(&video);
    QVERIFY(waitFor([&] { return video.stream() != nullptr; }));
    QGraphicsVideoItem *item = video.softwareVideo();
    QVERIFY(item);
    QCOMPARE(item->parentItem(), &video);
    QCOMPARE(item->pos(), QPointF(10, 22));
    // Mapped to the parent, so the item's own scaling is counted in the size.
    QCOMPARE(item->mapRectToParent(item->boundingRect()).size(), QSizeF(640, 360));
    scene.removeItem(&video);
}

// Making a player takes longer than drawing a page: the page's frame comes first.
void TestVideo::playerIsMadeAfterTheFrameThatShowsIt()
{
    StandInPlatform platform;
    // The fixed scene rectangle keeps the scene from working out new bounds as items are added.
    QGraphicsScene scene(0, 0, 640, 400);
    QGraphicsView view(&scene);
    view.resize(640, 400);
    MobileVideo video(QStringLiteral(ARDEVO_TEST_CLIP), 0, 0, 320, 180, 0, 0, 1, 1, platform);
    int paints = 0;
    // Counts paint events and returns false, so the view still gets them and paints as usual.
    struct Watch : QObject {
        int *paints;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } watch;
    watch.paints = &paints;
    // A graphics view paints on its viewport, so the filter goes there and not on the view.
    view.viewport()->installEventFilter(&watch);
    view.show();
    QVERIFY(waitFor([&] { return paints > 0; })); // the empty scene is on the screen
    // Counted afresh, so the next paint is the frame with the video in it.
    paints = 0;
    scene.addItem(&video);
    scene.addRect(0, 0, 100, 100); // something for the frame to show
    // Turn by turn until the frame is painted: nothing of the player is made on that turn.
    QElapsedTimer waited;
    // The loop ends on a paint, a stream or ten seconds. A timeout leaves paints at 0, and a
    // player made too early is caught by the check on stream().
    waited.start();
    while (paints == 0 && !video.stream() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents); // one turn
    QCOMPARE(paints, 1);
    QVERIFY(!video.stream());
    QVERIFY(waitFor([&] { return video.stream() != nullptr; }));
    view.viewport()->removeEventFilter(&watch);
    scene.removeItem(&video);
}

void TestVideo::endOfFileSendsOneStopEvent()
{
    StandInPlatform platform;
    QGraphicsScene scene;
    MobileVideo video(QStringLiteral(ARDEVO_TEST_CLIP), 0, 0, 1, 1, 0, 0, 1, 1, platform);
    // Listening before the object is shown, so that an early end is not missed.
    QSignalSpy stops(&video, &MobileVideo::StopEvent);
    scene.addItem(&video);
    QVERIFY(waitFor([&] { return stops.count() > 0; }));
    // Nothing more arrives once the end has been reported.
    QCoreApplication::processEvents();
    QCOMPARE(stops.count(), 1);
    scene.removeItem(&video);
}

void TestVideo::showingAgainStartsANewStream()
{
    StandInPlatform platform;
    QGraphicsScene scene;
    MobileVideo video(QStringLiteral(ARDEVO_TEST_CLIP), 0, 0, 1, 1, 0, 0, 1, 1, platform);
    scene.addItem(&video);
    QVERIFY(waitFor(
        [&] { return video.stream() && video.stream()->playbackState() == QMediaPlayer::PlayingState; }));
    // Clears itself when the player is deleted. first.data() may then be null below, and a
    // non-null stream() still differs from it.
    QPointer<QMediaPlayer> first = video.stream();
    video.togglePause();
    QCOMPARE(first->playbackState(), QMediaPlayer::PausedState);
    video.togglePause();
    QCOMPARE(first->playbackState(), QMediaPlayer::PlayingState);
    scene.removeItem(&video);
    scene.addItem(&video);
    QVERIFY(waitFor([&] { return video.stream() && video.stream() != first.data(); }));
    // In milliseconds: a new stream begins near the start and does not take up the old position.
    QVERIFY(video.stream()->position() < 500);
    QVERIFY(waitFor([&] { return first.isNull(); })); // the old stream is closed and released
    scene.removeItem(&video);
}

void TestVideo::hardwarePlaneWhenOffered()
{
    StandInPlatform platform;
    // Set before the video is constructed, so the plane is on offer from the start.
    platform.hasPlane = true;
    QGraphicsScene scene;
    MobileVideo video(QStringLiteral(ARDEVO_TEST_CLIP), 54, 90, 532, 944, 0, 0, 2.61, 1.06, platform);
    scene.addItem(&video);
    QVERIFY(waitFor([&] { return video.stream() != nullptr; }));
    // The first four numbers reach the plane unchanged; 2.61 and 1.06 do not alter them.
    QCOMPARE(platform.plane.viewport, QRectF(54, 90, 532, 944));
    QCOMPARE(platform.plane.attached, video.stream());
    QVERIFY(!video.softwareVideo());
    scene.removeItem(&video);
}

void TestVideo::unplayableFileLeavesNoVideo()
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a video\n");
    f.close();
    for (const QString &path : {broken, dir.filePath(QStringLiteral("missing.mp4"))}) {
        StandInPlatform platform;
        QGraphicsScene scene;
        MobileVideo video(path, 0, 0, 1, 1, 0, 0, 1, 1, platform);
        QSignalSpy stops(&video, &MobileVideo::StopEvent);
        scene.addItem(&video);
        QCoreApplication::processEvents(); // playback starts on the turn after the showing
        const bool exists = QFileInfo::exists(path);
        // Checked after a single turn: the broken file has a player until the backend reports it,
        // the missing one never gets any.
        QCOMPARE(video.stream() != nullptr, exists);
        // The backend gives up on the broken file; the object closes the stream, sends no end.
        QVERIFY(waitFor([&] { return !video.stream(); }, 5000));
        QCOMPARE(stops.count(), 0);
        // Both calls must do no harm when there is no stream left.
        video.togglePause();
        video.close();
        scene.removeItem(&video);
    }
}

void TestVideo::deactivateQuits()
{
    StandInPlatform platform;
    MobileVideo video(QStringLiteral(ARDEVO_TEST_CLIP), 0, 0, 1, 1, 0, 0, 1, 1, platform);
    // Called without the object ever being shown: quitting does not depend on a stream.
    video.handleDeactivate();
    QCOMPARE(platform.quits, 1);
}

QTEST_MAIN(TestVideo)
#include "tst_video.moc"
