#include <cmath>

#include "guideharness.h"
#include "render/artcache.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/pageroles.h"
#include "shell/panelstack.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "shell/splashscreen.h"
#include "shell/steppage.h"
#include "shell/validation.h"

#include <QtTest>

using namespace ardevo;

// A chain of twelve plain pages, each leading on with nextbtn, the last to
// a page that is known to come later; and one page tinted "N".
static QString chainDocument()
{
    QString doc;
    for (int i = 1; i <= 12; ++i) {
        const QString next = i < 12 ? QStringLiteral("T_%1").arg(i + 1) : QStringLiteral("T_later");
        const QString panels = i == 1 ? QStringLiteral("2 · 300 · G Y") : QStringLiteral("1 · — · B");
        doc += QStringLiteral("page T_%1 | T_%1txt | %2 | nextbtn → %3\n").arg(i).arg(panels, next);
        doc += QStringLiteral("text T_%1txt\nband 1\ntitle Paso %1\nbuttons nextbtn=Siguiente\n").arg(i);
    }
    doc += QStringLiteral("later T_later\n");
    doc += QStringLiteral(
        "page T_cover | T_covertxt | 1 · — · N | yesbtn → T_2\ntext T_covertxt\nbuttons yesbtn=Sí\n");
    return doc;
}

// A page that plays a video, as the video pages do: it holds a playback
// object and adds the video's display object when shown.
class VideoStandIn : public Page, public VideoHolder, public VideoHandle {
public:
    VideoStandIn() : Page(QStringLiteral("video_voltage")) {}
    VideoHandle *thisvid() override { return this; }
    void closeStream() override { ++closed; }
    QGraphicsItem *videoItem() override { return screen; }
    int closed = 0;
    QGraphicsRectItem *screen = nullptr;

protected:
    void shown() override
    {
        if (!screen)
            screen = new QGraphicsRectItem(0, 0, 640, 360, this);
    }
};

class TestHost : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }

    // The title's lines as drawn, in nav-bar units (the bar is 65 high under a 3-unit rule).
    QRectF titleLines() const
    {
        const Label *t = host()->navtext();
        return t->mapRectToParent(t->drawnRect());
    }
    bool titleClearOfRule() const { return titleLines().top() >= 3 && titleLines().bottom() <= 65; }
    // One line or two, the title's middle is the middle of the bar's buttons (34).
    bool titleCentred() const { return std::abs(titleLines().center().y() - 34) <= 1; }
    QString titleSpan() const
    {
        return QStringLiteral("title lines from %1 to %2, middle %3")
            .arg(titleLines().top())
            .arg(titleLines().bottom())
            .arg(titleLines().center().y());
    }
    bool backShown() const { return isShown(host()->chromeControl(QStringLiteral("backbutton"))); }

private slots:
    void init()
    {
        start();
        guide->state().addDocument(chainDocument(), QStringLiteral("chain.page"));
        QFile plain(QStringLiteral(FIXTURES "/plainfamily.page"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        guide->state().addDocument(QString::fromUtf8(plain.readAll()), QStringLiteral("plainfamily.page"));
    }
    void cleanup() { stop(); }

    void startsOnTheHomeScreen()
    {
        QCOMPARE(guide->navigator()->counter(), 1);
        QCOMPARE(host()->current(), host()->homeScreen());
        QCOMPARE(host()->homeScreen()->parentItem(), host()->contentSlot());
        QCOMPARE(host()->homeScreen()->y(), 90.0);
        QVERIFY(!host()->isShown(SHMAIN::Chrome::Logo));
        QVERIFY(!backShown());
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        QVERIFY(usage.keys.isEmpty());
    }

    void backButtonFromTheThirdPage()
    {
        run("open T_1\nexpect counter 2\nexpect hidden backbutton\nexpect visible logofield");
        Page *first = host()->current();
        run("tap nextbtn\nexpect page T_2\nexpect visible backbutton\nback\nexpect page T_1\nexpect hidden "
            "backbutton");
        QCOMPARE(host()->current(), first);  // the same object, with its state
        run("tap nextbtn\nexpect page T_2"); // its control is live again
    }

    // Every move is reported once, after the history holds it, with what
    // caused it; the host has shown it by then.
    void everyMoveCarriesItsCause_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("control");
        using K = Cause::Kind;
        const int forward = int(Move::Kind::Forward), back = int(Move::Kind::Back), home = int(Move::Kind::Home);
        QTest::newRow("a control of the page") << "open T_1" << "tap nextbtn" << forward << int(K::Control)
                                               << "nextbtn";
        QTest::newRow("back") << "open T_1\ntap nextbtn\ntap nextbtn" << "back" << back << int(K::Back) << "";
        QTest::newRow("home") << "open T_1" << "home" << home << int(K::Home) << "";
        QTest::newRow("a step of the index")
            << "tap btn1\ntap btn1\ngoto\ntap AFS1" << "tap two" << forward << int(K::IndexJump) << "";
        QTest::newRow("a viewer's close") << "tap diagrambtn\ntap btn1\ntap gaslinebtn" << "tap xout" << back
                                          << int(K::ViewerClosed) << "";
        QTest::newRow("a reading's outcome")
            << "tap btn1\nopen IGNIT16_twelve\ntap spiralbtn\ntap nextbtn\ntype 45" << "tap enterbtn"
            << forward << int(K::Reading) << "";
        QTest::newRow("by name") << "" << "open T_1" << forward << int(K::Named) << "";
    }
    void everyMoveCarriesItsCause()
    {
        QFETCH(QString, walk);
        QFETCH(QString, last);
        QFETCH(int, kind);
        QFETCH(int, cause);
        QFETCH(QString, control);
        if (!walk.isEmpty())
            run(walk);
        QList<Move> moves;
        QList<Page *> shown;
        connect(guide->navigator(), &Navigator::moved, this, [&](const Move &m) {
            moves << m;
            shown << host()->current();
        });
        run(last);
        QCOMPARE(moves.size(), 1);
        const Move &m = moves.first();
        QCOMPARE(int(m.kind), kind);
        QCOMPARE(int(m.cause.kind), cause);
        QCOMPARE(m.cause.control, control);
        QCOMPARE(m.now, shown.first());
        QCOMPARE(m.route.page(), m.now->name());
        QCOMPARE(m.now->parentItem(), host()->contentSlot());
        if (cause == int(Cause::Kind::Control))
            QCOMPARE(m.cause.label, qobject_cast<Control *>(findNamed(m.left, control))->accessibleName());
    }

    // A route knows the page it was taken from: the one on screen then.
    void routesKnowTheirOpener()
    {
        run("open T_1\ntap nextbtn");
        QCOMPARE(guide->navigator()->route().page(), QStringLiteral("T_2"));
        QCOMPARE(guide->navigator()->route().opener, QStringLiteral("T_1"));
        run("back");
        QCOMPARE(guide->navigator()->route().opener, QStringLiteral("splash_screen"));
        QVERIFY(guide->navigator()->history().A[7].route.opener.isEmpty()); // the home screen's
    }

    void historyKeepsTheLastNine()
    {
        run("open T_1");
        for (int i = 2; i <= 11; ++i)
            run("tap nextbtn");
        run("expect page T_11\nexpect counter 9");
        const History &history = guide->navigator()->history();
        QVERIFY(std::all_of(history.A.begin(), history.A.end(), [](const History::Entry &e) { return e.page; }));
        QCOMPARE(guide->navigator()->history().A[0].page->name(), QStringLiteral("T_3"));
        for (int i = 0; i < 6; ++i)
            run("back");
        run("expect visible backbutton\nback\nexpect page T_4\nexpect counter 2\nexpect hidden backbutton");
        // The back button is hidden now, so a technician cannot press it.
        QVERIFY(!driver->step(QStringLiteral("back")).isEmpty());
        // A direct call with two live entries still goes back one page.
        guide->navigator()->gobackto();
        QCOMPARE(host()->current()->name(), QStringLiteral("T_3"));
        guide->navigator()->gobackto();
        QCOMPARE(host()->current()->name(), QStringLiteral("T_3"));
        QCOMPARE(guide->navigator()->counter(), 1);
    }

    void pagesThatLeaveTheHistoryAreDiscarded()
    {
        run("open T_1");
        QPointer<Page> first = host()->current();
        for (int i = 2; i <= 9; ++i)
            run("tap nextbtn");
        QVERIFY(first); // still the oldest entry
        run("tap nextbtn");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QPointer<Page> leaving = host()->current();
        run("back");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!leaving);
    }

    void controlsActOncePerShowing()
    {
        run("open T_1");
        auto *page = qobject_cast<StepPage *>(host()->current());
        Control *next = page->control(QStringLiteral("nextbtn"));
        QVERIFY(next->isArmed());
        run("tap nextbtn\nback");
        QVERIFY(next->isArmed());
        next->disarm();
        run("tap nextbtn\nexpect page T_1"); // disarmed: the tap does nothing
    }

    void controlLeadingToALaterPageDoesNothing()
    {
        run("open T_12\ntap nextbtn\nexpect page T_12");
        QVERIFY(!driver->step(QStringLiteral("open T_later")).isEmpty());
    }

    void countsOnForwardBackAndNotHome()
    {
        RecordingUsage &u = usage;
        run("open AFS1_one\nexpect title Interruptor de\\nFlujo de Aire");
        QCOMPARE(u.keys, QStringList{QStringLiteral("AFS1_")});
        run("tap closedbtn\nexpect page AFS1_two");
        QCOMPARE(u.keys.size(), 1);
        run("back\nexpect page AFS1_one");
        QCOMPARE(u.keys, (QStringList{QStringLiteral("AFS1_"), QStringLiteral("AFS1_")}));
        const int reads = u.reads;
        run("home\nexpect page splash_screen\nexpect title \"\"");
        QCOMPARE(u.keys.size(), 2);
        QCOMPARE(u.reads, reads + 1);
        run("activate");
        QCOMPARE(u.reads, reads + 2);
    }

    void homeFromATwoLineTitle()
    {
        run("open AFS1_one");
        QVERIFY2(titleClearOfRule(), qPrintable(titleSpan()));
        run("home\nexpect title \"\"\nexpect counter 1\nexpect hidden go2btn\nexpect hidden "
            "backbutton\nexpect hidden logofield");
        QCOMPARE(host()->navtext()->y(), 13.0);
    }

    void titleTable_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qreal>("y");
        QTest::newRow("two lines") << "AFS4_one"
                                   << "AFS con\nCortocircuito" << -1.0;
        QTest::newRow("one line") << "About3"
                                  << "Sobre este App" << -1.0;
        QTest::newRow("no title") << "T_1"
                                  << "" << 13.0;
    }

    void titleTable()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(qreal, y);
        QVERIFY(guide->navigator()->dothis(page, Cause::of(Cause::Kind::Named)));
        QCOMPARE(host()->navtext()->text(), title);
        if (y < 0) { // placed by its height: inside the bar, centred on its buttons
            QVERIFY2(titleClearOfRule(), qPrintable(titleSpan()));
            QVERIFY2(titleCentred(), qPrintable(titleSpan()));
        }
        else
            QCOMPARE(host()->navtext()->y(), y);
    }

    void aboutSlide()
    {
        run("tap aboutbtn\nexpect rate 30\nexpect hidden navbar");
        auto *home = static_cast<SplashScreen *>(host()->homeScreen());
        QVERIFY(home->pane());
        run("tick 41\nexpect rate 30");
        QVERIFY(home->pane()->y() >= 0.5);
        run("tick 1\nexpect rate 12\nexpect alpha textlayer 0.29\nexpect alpha SSbuttontext 0");
        QVERIFY(home->pane()->y() < 0.5);
        QCOMPARE(guide->clock()->handlerCount(), 0);
        // The pane is not a history entry.
        QCOMPARE(guide->navigator()->counter(), 1);
        QCOMPARE(host()->current(), host()->homeScreen());
    }

    void leavingAVideoPage()
    {
        run("open T_1\ntap nextbtn");
        QPointer<VideoStandIn> alive;
        guide->state().registry.replace(QStringLiteral("video_voltage"), [&alive](GuideState &, const Route &) {
            auto *video = new VideoStandIn;
            alive = video;
            return video;
        });
        QVERIFY(guide->navigator()->dothis(QStringLiteral("video_voltage"), Cause::of(Cause::Kind::Named)));
        VideoStandIn *video = alive;
        QCOMPARE(usage.keys, QStringList{QStringLiteral("volta")});
        host()->setShown(SHMAIN::Chrome::Home, false); // as the how-to index does
        QGraphicsItem *screen = video->screen;
        QVERIFY(screen && screen->scene());
        // One step alone, so the page left is looked at before the event loop deletes it.
        QCOMPARE(driver->step(QStringLiteral("back")), QString());
        QVERIFY(alive);
        QCOMPARE(alive->closed, 1);
        QVERIFY(!alive->childItems().contains(screen)); // the video object is gone
        run("expect page T_2\nexpect visible homebutton");
        QVERIFY(!alive);

        QVERIFY(guide->navigator()->dothis(QStringLiteral("video_voltage"), Cause::of(Cause::Kind::Named)));
        QPointer<VideoStandIn> playing = alive;
        QVERIFY(playing);
        guide->navigator()->gohome();
        QVERIFY(playing);
        QCOMPARE(playing->closed, 1);
    }

    // A family added as a document alone: its title, its counted first page,
    // its routes and its later page all come from the document.
    void plainFamilyNeedsNoCode()
    {
        const QStringList problems = validateDocuments(guide->state(), {QStringLiteral("plainfamily.page")});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        run("open PLAN1_one\nexpect title Familia\\nde prueba");
        QVERIFY2(titleClearOfRule(), qPrintable(titleSpan()));
        QCOMPARE(usage.keys, QStringList{QStringLiteral("SFS9_")});
        run("tap nobtn\nexpect page PLAN1_three\nback\ntap yesbtn\nexpect page PLAN1_two\nexpect title "
            "Familia\\nde prueba");
        QCOMPARE(usage.keys, (QStringList{QStringLiteral("SFS9_"), QStringLiteral("SFS9_")}));
        run("tap nextbtn\nexpect page PLAN1_two"); // the later family is not there yet
    }

    // What the driver reports when an expectation does not hold; a name that
    // is nowhere is never taken for a hidden item.
    void expectationsSayWhatTheyFound_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("found");
        QTest::newRow("hidden, but nothing of that name") << "expect hidden nosuchbtn"
                                                          << "no nosuchbtn on screen, shown or hidden";
        QTest::newRow("visible, but nothing of that name") << "expect visible nosuchbtn"
                                                           << "no nosuchbtn on screen, shown or hidden";
        QTest::newRow("hidden, and it is hidden") << "expect hidden backbutton"
                                                  << "";
        QTest::newRow("hidden, but it is shown") << "expect hidden homebutton"
                                                 << "homebutton is visible";
        QTest::newRow("absent, and it is") << "expect absent nosuchbtn"
                                           << "";
        QTest::newRow("absent, but it is there hidden") << "expect absent backbutton"
                                                        << "backbutton is on screen (hidden)";
        QTest::newRow("title") << "expect title Otra"
                               << "title is \"\"";
        QTest::newRow("pinch with nothing that zooms")
            << "pinch 1.5"
            << "nothing under the screen centre zooms; the pinch went nowhere";
    }

    void expectationsSayWhatTheyFound()
    {
        QFETCH(QString, action);
        QFETCH(QString, found);
        QCOMPARE(driver->step(action), found);
    }

    // The art is the guide's: nothing of it is left once the guide is gone,
    // so no drawing outlives the application.
    void artDiesWithTheGuide()
    {
        std::weak_ptr<SvgArt> art = guide->state().symbols.art(QStringLiteral("NAVBAR"));
        run("open AFS1_one\ntap openbtn"); // a page with pictures
        std::weak_ptr<SvgArt> picture = guide->state().symbols.art(QStringLiteral("pic_airtubes"));
        QVERIFY(!art.expired() && !picture.expired());
        stop();
        QVERIFY(art.expired());
        QVERIFY(picture.expired());
    }

    // Nothing is drawn twice to the same pixels: a page change, a title moved
    // to its two-line place and a control held and let go outside it are
    // drawn exactly where they land, at any window size, so once the guide
    // rests the art cache has nothing to draw again and the window is not
    // painted again.
    void pageChangesAreNotDrawnAgainAtRest_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("window units") << 640;
        QTest::newRow("1080 px") << 1080;
        QTest::newRow("a window a little narrower") << 636;
    }
    void pageChangesAreNotDrawnAgainAtRest()
    {
        QFETCH(int, width);
        Stage *stage = guide->stage();
        stage->resize(width, int(width * Stage::height / Stage::width + 0.5));
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } count;
        stage->viewport()->installEventFilter(&count);
        ArtCache &art = guide->state().art;
        auto rests = [&](const QString &after) {
            QCoreApplication::processEvents();
            QVERIFY2(!art.settling(), qPrintable(after + QStringLiteral(": a redraw is waiting")));
            count.paints = 0;
            art.settleNow();
            QCoreApplication::processEvents();
            QVERIFY2(count.paints == 0, qPrintable(after + QStringLiteral(": painted again")));
        };
        rests(QStringLiteral("the home screen"));
        // Held, shown pressed, and let go outside: no page change, the control as it was.
        Control *btn1 = qobject_cast<Control *>(findNamed(host()->homeScreen(), QStringLiteral("btn1")));
        QVERIFY(btn1);
        const QPointF at = btn1->mapToScene(btn1->boundingRect().center());
        run(QStringLiteral("press %1 %2").arg(at.x()).arg(at.y()));
        QCoreApplication::processEvents();
        run(QStringLiteral("move 5 5\nrelease 5 5"));
        rests(QStringLiteral("btn1 let go outside"));
        // Into a family with a two-line title, and back out of it.
        for (const char *step : {"tap btn1", "tap btn1", "tap SHbtn", "tap newboardbtn", "tap AFSbtn",
                                 "expect title Interruptor de\\nFlujo de Aire", "back", "home"}) {
            run(QString::fromLatin1(step));
            rests(QString::fromLatin1(step));
        }
    }

    void invisiblePanelTakesTaps()
    {
        // A one-panel page tinted "N" over the home screen's controls: the
        // panel shows nothing, yet the finger cannot reach through it.
        Page *cover = guide->state().registry.create(QStringLiteral("T_cover"));
        cover->setParentItem(host()->homeScreen());
        cover->setZValue(5);
        cover->setPos(0, 0);
        auto *step = static_cast<StepPage *>(cover);
        QCOMPARE(step->panels()->box(1)->color().alpha(), 0);
        Control *btn1 = qobject_cast<Control *>(findNamed(host()->homeScreen(), QStringLiteral("btn1")));
        QVERIFY(btn1);
        const QPointF at = btn1->mapToScene(btn1->boundingRect().center());
        guide->stage()->clearLastPressed();
        run(QStringLiteral("press %1 %2\nrelease %1 %2").arg(at.x()).arg(at.y()));
        QVERIFY(guide->stage()->lastPressed() != btn1);
        QCOMPARE(host()->current(), host()->homeScreen());
        delete cover;
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
