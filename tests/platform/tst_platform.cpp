/*
 * Exercises the platform layer through Qt Test: frame clock, arming of controls, symbol library,
 * visibility and name lookup, stage scaling, pinch routing and lifecycle signals. Each test slot
 * builds its own objects on the stack or in a scene, so no state passes from one test to the next
 * except the fonts registered at the start. Time and input are driven by direct calls and
 * synchronous events, which lets the counters and signal spies be compared with exact numbers.
 */
#include "app/guide.h"
#include "platform/control.h"
#include "platform/display.h"
#include "platform/frameclock.h"
#include "platform/label.h"
#include "platform/lifecycle.h"
#include "platform/stage.h"
#include "platform/symbollibrary.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QtTest>

using namespace ardevo;

namespace {
// A zoomable display object, as a viewer's sheet is.
class Sheet : public QGraphicsRectItem, public Pinchable {
public:
    // The item stays at position (0, 0), so these are also scene coordinates: x 200 to 440 and y
    // 400 to 700. The pinch test relies on (320, 548) being inside and (20, 20) outside.
    Sheet() : QGraphicsRectItem(200, 400, 240, 300) {}
    // Only records the call and leaves the geometry alone, so a second pinch still meets the same
    // rectangle.
    void pinch(qreal factor, QPointF at) override { steps << qMakePair(factor, at); }
    QList<QPair<qreal, QPointF>> steps;
};
} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test.
    void initTestCase() { Guide::registerFonts(); }

    void clockRunsHandlersOnlyWhenAdvanced()
    {
        FrameClock clock(FrameClock::Mode::Manual);
        QCOMPARE(clock.rate(), 12);
        int a = 0, b = 0;
        // Declared before the first handler because that lambda captures it by reference; the real
        // id is filled in below, before any tick runs.
        int hb = 0;
        const int ha = clock.add([&] {
            ++a;
            // An animation that ends removes itself, and may end another one too.
            if (a == 2) {
                clock.remove(hb);
            }
        });
        hb = clock.add([&] { ++b; });
        clock.advance(1);
        QCOMPARE(a, 1);
        QCOMPARE(b, 1);
        // Ticks two to four: a goes from 1 to 4, while b stays at 1.
        clock.advance(3);
        QCOMPARE(a, 4);
        QCOMPARE(b, 1); // removed during the second tick, before it ran
        clock.remove(ha);
        clock.advance(5);
        QCOMPARE(a, 4);
        QCOMPARE(clock.handlerCount(), 0);
        QSignalSpy rate(&clock, &FrameClock::rateChanged);
        clock.setRate(30);
        // Setting the rate it already has emits nothing, so the three calls give one signal.
        clock.setRate(30);
        clock.setRate(0); // ignored
        QCOMPARE(rate.count(), 1);
        QCOMPARE(clock.rate(), 30);
    }

    void armingAnArmedControlChangesNothing()
    {
        Button button(QStringLiteral("yesbtn"), QStringLiteral("Sí"), QSizeF(200, 92));
        int first = 0, second = 0;
        button.arm([&] { ++first; });
        // The control is still armed, so this handler is dropped rather than replacing or joining
        // the first.
        button.arm([&] { ++second; });
        button.tap();
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QVERIFY(!button.isArmed()); // one-shot
        button.tap();
        QCOMPARE(first, 1);
        // The one-shot has fired, so arming works again; this handler survives each tap until
        // disarm().
        button.arm([&] { ++second; }, Control::Arming::Persistent);
        button.tap();
        button.tap();
        QCOMPARE(second, 2);
        button.disarm();
        button.tap();
        QCOMPARE(second, 2);
    }

    void symbolsHaveNamedChildrenAndStates()
    {
        SymbolLibrary symbols;
        // The caller owns the created symbol; the pointers found in it below are borrowed and must
        // not outlive it.
        std::unique_ptr<QGraphicsObject> bar(symbols.create(QStringLiteral("NAVBAR")));
        QVERIFY(bar);
        auto *sym = qobject_cast<SvgSymbol *>(bar.get());
        QVERIFY(sym);
        auto *home = qobject_cast<Control *>(findNamed(sym, QStringLiteral("homebutton")));
        auto *back = qobject_cast<Control *>(findNamed(sym, QStringLiteral("backbutton")));
        auto *title = qobject_cast<Label *>(findNamed(sym, QStringLiteral("navtext")));
        QVERIFY(home && back && title);
        QVERIFY(home->boundingRect().width() >= 88);
        QCOMPARE(sym->states(QStringLiteral("homebutton")), QStringList{QStringLiteral("down")});
        QVERIFY(sym->showState(QStringLiteral("homebutton"), QStringLiteral("down")));
        QCOMPARE(home->state(), QStringLiteral("down"));
        QVERIFY(!sym->showState(QStringLiteral("homebutton"), QStringLiteral("glowing")));
        // Anonymous art ("_bg") is drawn but has no name to find.
        QVERIFY(!findNamed(sym, QStringLiteral("_bg")));
        QVERIFY(!symbols.create(QStringLiteral("no_such_symbol")));
    }

    void shownMeansEveryParentIsShown()
    {
        QGraphicsScene scene;
        auto *outer = new QGraphicsRectItem;
        auto *inner = new Label(QStringLiteral("inner"), QStringLiteral("x"), Label::Style{}, -1, outer);
        QVERIFY(!isShown(inner)); // not in a scene
        scene.addItem(outer);
        QVERIFY(isShown(inner));
        outer->hide();
        QVERIFY(!isShown(inner));
        outer->show();
        // Showing the parent made the label visible again; now the label itself is hidden under a
        // visible parent.
        inner->hide();
        QVERIFY(!isShown(inner));
        QCOMPARE(findNamed(outer, QStringLiteral("inner")), inner);
    }

    void stageKeepsItsAspect()
    {
        Stage stage;
        stage.resize(1280, 1096); // a landscape window: the stage is letterboxed
        stage.show();
        // Lets pending show and resize events arrive before the mapping is read.
        QCoreApplication::processEvents();
        const QPointF topLeft = stage.toWidget(QPointF(0, 0));
        const QPointF bottomRight = stage.toWidget(QPointF(640, 1096));
        const qreal w = bottomRight.x() - topLeft.x(), h = bottomRight.y() - topLeft.y();
        // 640 / 1096 is about 0.584; the tolerance absorbs small rounding in the mapping.
        QVERIFY(qAbs(w / h - 640.0 / 1096.0) < 0.01);
        QVERIFY(topLeft.x() > 100); // centred
    }

    // A pinch goes to the topmost zoomable object under its centre, also
    // through the art laid on it; where nothing zooms it goes nowhere.
    void pinchReachesWhatIsUnderIt()
    {
        Stage stage;
        auto *sheet = new Sheet;
        // The scene takes ownership of the sheet, and the label goes with it as its child.
        stage.scene()->addItem(sheet);
        auto *label = new Label(QStringLiteral("key"), QStringLiteral("12"), Label::Style{}, -1, sheet);
        label->setPos(300, 520);
        QVERIFY(stage.pinch(1.25, QPointF(320, 548)));
        // Aims at the label's own centre, yet the step must land on the sheet beneath it.
        QVERIFY(stage.pinch(0.8, label->mapToScene(label->boundingRect().center())));
        QCOMPARE(sheet->steps.size(), 2);
        QCOMPARE(sheet->steps[0].first, 1.25);
        QCOMPARE(sheet->steps[0].second, QPointF(320, 548));
        QVERIFY(!stage.pinch(1.25, QPointF(20, 20)));
        sheet->hide();
        // The same point was accepted above, so only the hidden sheet explains the refusal.
        QVERIFY(!stage.pinch(1.25, QPointF(320, 548)));
        QCOMPARE(sheet->steps.size(), 2);
    }

    void losingFocusIsNotBackground()
    {
        Stage stage;
        Lifecycle life(&stage);
        QSignalSpy background(&life, &Lifecycle::background);
        QSignalSpy activated(&life, &Lifecycle::activated);
        QEvent deactivate(QEvent::WindowDeactivate);
        // sendEvent() delivers before returning and does not take ownership, so a stack event
        // works and the spy can be read at once.
        QCoreApplication::sendEvent(&stage, &deactivate);
        QCOMPARE(background.count(), 0);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&stage, &activate);
        QCOMPARE(activated.count(), 1);
    }
};

// Supplies main(); the moc include after it is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
