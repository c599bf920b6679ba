// The guide on a phone: the window filling a portrait screen at the screen's
// pixel ratio, fingers on the glass (a tap, a drag that scrolls, two fingers
// that pinch a sheet and a drawing), a reading typed on the soft keyboard the
// field asks for, and the pictures the window shows. run_in_weston.sh runs it
// on the offscreen platform at the phone's size and ratio, which leaves the
// pictures to compare with, then on X11 (Xvfb), on the Wayland platform
// inside a headless compositor, and inside one with a seat (ARDEVO_SEAT),
// where the window has the keyboard's focus.
#include "guideharness.h"
#include "render/control.h"
#include "render/display.h"
#include "render/dragscroll.h"
#include "render/label.h"
#include "render/readingfield.h"
#include "render/stage.h"
#include "shell/page.h"
#include "shell/shmain.h"
#include "waitfor.h"

#include <QDir>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QPointingDevice>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <cmath>

using namespace ardevo;

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Offscreen the window shown is the active one, and where a compositor has
// a seat its keyboard comes to the window; a headless weston has no seat.
bool windowBecomesActive()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           qEnvironmentVariableIsSet("ARDEVO_SEAT");
}

// What the pictures of a run are named by: offscreen, xcb or wayland.
QString platformTag()
{
    return onWayland() ? QStringLiteral("wayland") : QGuiApplication::platformName();
}

// The phone the run stands for: its screen in device-independent pixels and
// its pixel ratio (run_in_weston.sh gives both; by hand, a 2x phone).
QSize phoneSize()
{
    const QStringList wh = qEnvironmentVariable("ARDEVO_PHONE_SIZE", QStringLiteral("540x960")).split(u'x');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

qreal phoneRatio()
{
    return qEnvironmentVariable("ARDEVO_PHONE_RATIO", QStringLiteral("2")).toDouble();
}

} // namespace

class TestTouch : public QObject, public GuideHarness {
    Q_OBJECT

    QTemporaryDir data;
    QPointingDevice *finger = nullptr;

    Stage *stage() const { return guide->stage(); }
    QString page() const { return guide->host()->current() ? guide->host()->current()->name() : QString(); }
    QGraphicsObject *named(const QString &name) const { return findNamed(stage()->root(), name); }

    // Window units -> the viewport's pixels, where a finger lands.
    QPoint at(QPointF windowUnits) const { return stage()->toWidget(windowUnits).toPoint(); }
    QPointF centreOf(const QString &name) const
    {
        QGraphicsObject *item = named(name);
        return item ? item->sceneBoundingRect().center() : QPointF();
    }

    void tap(QPointF p)
    {
        QTest::touchEvent(stage()->viewport(), finger).press(0, at(p));
        QTest::touchEvent(stage()->viewport(), finger).release(0, at(p));
        QCoreApplication::processEvents();
    }
    void drag(QPointF from, QPointF to, int steps = 8)
    {
        QTest::touchEvent(stage()->viewport(), finger).press(0, at(from));
        for (int i = 1; i <= steps; ++i)
            QTest::touchEvent(stage()->viewport(), finger).move(0, at(from + (to - from) * i / steps));
        QTest::touchEvent(stage()->viewport(), finger).release(0, at(to));
        QCoreApplication::processEvents();
    }
    // Two fingers `from` apart about `centre` (window units, on a horizontal
    // line; the first to land on the right), spread or closed to `to` apart,
    // then lifted.
    void pinch(QPointF centre, qreal from, qreal to, int steps = 10)
    {
        const auto spread = [&](qreal d, int id) { return at(centre + QPointF(id ? -d / 2 : d / 2, 0)); };
        QTest::touchEvent(stage()->viewport(), finger).press(0, spread(from, 0));
        QTest::touchEvent(stage()->viewport(), finger).move(0, spread(from, 0)).press(1, spread(from, 1));
        for (int i = 1; i <= steps; ++i) {
            const qreal d = from + (to - from) * i / steps;
            QTest::touchEvent(stage()->viewport(), finger).move(0, spread(d, 0)).move(1, spread(d, 1));
        }
        QTest::touchEvent(stage()->viewport(), finger).release(0, spread(to, 0)).release(1, spread(to, 1));
        QCoreApplication::processEvents();
    }

    QString m_difference;

    // Two pictures of one page look the same: the same size, and once both
    // are brought down to the screen's device-independent pixels (each the
    // mean of ratio x ratio device pixels, where hinting moves a glyph's
    // edge), no more than 0.2 % of them differ by more than a quarter of the
    // range. The platforms measured here differ by 3 at most; a missing
    // focus ring is 0.43 %, a field out of place or a page at another scale
    // far more.
    bool sameLook(const QImage &seen, const QImage &expected)
    {
        if (seen.size() != expected.size()) {
            m_difference = QStringLiteral("%1x%2 against %3x%4")
                               .arg(seen.width())
                               .arg(seen.height())
                               .arg(expected.width())
                               .arg(expected.height());
            return false;
        }
        const QSize units = (QSizeF(seen.size()) / phoneRatio()).toSize();
        const QImage a = seen.convertToFormat(QImage::Format_RGB32)
                             .scaled(units, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage b = expected.convertToFormat(QImage::Format_RGB32)
                             .scaled(units, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 off = 0, total = 0;
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const int d = qMax(qAbs(qRed(p[x]) - qRed(q[x])),
                                   qMax(qAbs(qGreen(p[x]) - qGreen(q[x])), qAbs(qBlue(p[x]) - qBlue(q[x]))));
                total += d;
                worst = qMax(worst, d);
                if (d > glyphEdge)
                    ++off;
            }
        }
        const qreal share = qreal(off) / (a.width() * a.height());
        m_difference =
            QStringLiteral(
                "%1% of the pixels differ by more than %2, the mean difference is %3, the worst %4")
                .arg(share * 100, 0, 'f', 3)
                .arg(glyphEdge)
                .arg(qreal(total) / (a.width() * a.height()), 0, 'f', 3)
                .arg(worst);
        qInfo().noquote() << m_difference;
        return share <= allowedShare;
    }
    static constexpr int glyphEdge = 64;
    static constexpr qreal allowedShare = 0.002;

    // The compositor's picture of its screen (weston-screenshooter, which
    // weston offers with --debug), once the window's frame has gone out.
    QImage compositorShot(const QString &folder, const QString &name)
    {
        // On Wayland an update is let through when the compositor's frame
        // callback comes: it has then drawn the window's last frame.
        class Presented : public QObject {
        public:
            bool seen = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                seen = seen || event->type() == QEvent::UpdateRequest;
                return false;
            }
        } presented;
        QWindow *window = stage()->windowHandle();
        window->installEventFilter(&presented);
        window->requestUpdate();
        const bool shown = waitFor([&] { return presented.seen; });
        window->removeEventFilter(&presented);
        if (!shown) {
            m_difference = QStringLiteral("the compositor never called for the next frame");
            return {};
        }
        QTemporaryDir into;
        QProcess shooter;
        shooter.setWorkingDirectory(into.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(30000) || shooter.exitStatus() != QProcess::NormalExit ||
            shooter.exitCode() != 0) {
            m_difference = QStringLiteral("weston-screenshooter: ") +
                           QString::fromLocal8Bit(shooter.readAllStandardError()) + shooter.errorString();
            return {};
        }
        const QStringList shots = QDir(into.path()).entryList({QStringLiteral("*.png")});
        if (shots.size() != 1) {
            m_difference = QStringLiteral("weston-screenshooter left %1 pictures").arg(shots.size());
            return {};
        }
        QImage shot(QDir(into.path()).filePath(shots.first()));
        shot.save(QDir(folder).filePath(name + QStringLiteral("-compositor.png")));
        return shot;
    }

    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        // Registered with the window system as a phone's touch screen is.
        finger = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
        // A blinking caret would make two pictures of one reading differ.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }

    void init()
    {
        QVERIFY(data.isValid());
        start(QDir(data.path()).filePath(QStringLiteral("reports.sqlite")),
              QDir(data.path()).filePath(QStringLiteral("Documents")));
        if (onWayland()) {
            // The phone's shell gives the guide the whole screen.
            stage()->showFullScreen();
        } else {
            stage()->resize(phoneSize());
        }
        QVERIFY(QTest::qWaitForWindowExposed(stage()));
        QTRY_COMPARE(stage()->size(), phoneSize());
        // Where a seat is, its keyboard comes to the window before a page
        // gives a field the focus: Qt's Wayland text input looks for the
        // seat that last sent the window an event, and finds none before.
        if (windowBecomesActive())
            QVERIFY(QTest::qWaitForWindowActive(stage()));
        settle();
    }
    void cleanup() { stop(); }

    void fillsAPortraitScreen();
    void tapPressesTheControl();
    void tapThatSlidesOffPressesNothing();
    void dragScrollsTheResults();
    void pinchZoomsASheet();
    void pinchZoomsADrawing();
    void typedReading();
    void pictures_data();
    void pictures();
};

void TestTouch::fillsAPortraitScreen()
{
    QCOMPARE(stage()->devicePixelRatio(), phoneRatio());
    if (onWayland()) {
        QCOMPARE(stage()->screen()->size(), phoneSize());
        QVERIFY(stage()->windowState() & Qt::WindowFullScreen);
    }
    // The stage keeps its aspect: the width is filled, what is left of the
    // height is shared above and below.
    const qreal s = stage()->stageScale();
    QVERIFY2(std::abs(s - qMin(phoneSize().width() / Stage::width, phoneSize().height() / Stage::height)) <
                 1e-6,
             qPrintable(QString::number(s)));
}

void TestTouch::tapPressesTheControl()
{
    QCOMPARE(page(), QStringLiteral("splash_screen"));
    tap(centreOf(QStringLiteral("btn1")));
    QCOMPARE(page(), QStringLiteral("common_one"));
    // The finger's tap is the control's one press: it answered the question
    // as any press does, and the button stands up again.
    auto *btn = qobject_cast<Control *>(named(QStringLiteral("btn1")));
    QVERIFY(btn);
    QCOMPARE(btn->state(), QStringLiteral("up"));
    tap(centreOf(QStringLiteral("btn1")));
    QCOMPARE(page(), QStringLiteral("common_two"));
}

void TestTouch::tapThatSlidesOffPressesNothing()
{
    const QPointF on = centreOf(QStringLiteral("btn1"));
    auto *btn = qobject_cast<Control *>(named(QStringLiteral("btn1")));
    QVERIFY(btn);
    const QRectF r = btn->sceneBoundingRect();
    drag(on, QPointF(on.x(), r.bottom() + 60));
    QCOMPARE(page(), QStringLiteral("splash_screen"));
    QCOMPARE(btn->state(), QStringLiteral("up"));
}

void TestTouch::dragScrollsTheResults()
{
    run(QStringLiteral("tap searchbtn\nenter query gas"));
    QCOMPARE(page(), QStringLiteral("searchPage"));
    auto *results = qobject_cast<DragScroll *>(named(QStringLiteral("results")));
    QVERIFY(results);
    QVERIFY2(results->content()->childrenBoundingRect().height() > results->viewHeight() + 300,
             "enough results to scroll");
    const QRectF window = results->sceneBoundingRect();
    const QPointF from(320, window.top() + window.height() * 0.7);
    drag(from, from - QPointF(0, 300));
    // The finger moved the list with it, and the result it began on was not opened.
    QCOMPARE(page(), QStringLiteral("searchPage"));
    QVERIFY2(std::abs(results->offset() + 300) < 2, qPrintable(QString::number(results->offset())));
    // A tap on a result in sight still opens it.
    QString shown;
    for (int i = 1; shown.isEmpty() && named(QStringLiteral("result%1").arg(i)); ++i)
        if (window.contains(centreOf(QStringLiteral("result%1").arg(i))))
            shown = QStringLiteral("result%1").arg(i);
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown != QLatin1String("result1"));
    tap(centreOf(shown));
    QVERIFY2(page() != QLatin1String("searchPage"), qPrintable(shown));
}

void TestTouch::pinchZoomsASheet()
{
    run(QStringLiteral("tap diagrambtn\ntap btn1\ntap gaslinebtn"));
    QCOMPARE(page(), QStringLiteral("gaslinetable"));
    QGraphicsObject *sheet = named(QStringLiteral("gasChart"));
    QVERIFY(sheet);
    QCOMPARE(sheet->scale(), 1.0);
    // The first finger on the close box, the second beside it: a pinch, and
    // the close box is not pressed.
    const QPointF xout = centreOf(QStringLiteral("xout"));
    pinch(xout - QPointF(60, 0), 120, 132);
    QCOMPARE(page(), QStringLiteral("gaslinetable"));
    QVERIFY2(std::abs(sheet->scale() - 1.1) < 0.03, qPrintable(QString::number(sheet->scale())));
    pinch(QPointF(320, 600), 300, 200);
    QCOMPARE(sheet->scale(), 1.0);
    // Fingers 150 units apart spread to 300: twice the size.
    pinch(QPointF(320, 600), 150, 300);
    QVERIFY2(std::abs(sheet->scale() - 2.0) < 0.03, qPrintable(QString::number(sheet->scale())));
    QCOMPARE(page(), QStringLiteral("gaslinetable"));
    // Spread on: held at the largest zoom. Closed: held at the sheet's own size.
    pinch(QPointF(320, 600), 100, 400);
    QCOMPARE(sheet->scale(), 2.5);
    // One finger drags the zoomed sheet with it.
    const QPointF before = sheet->pos();
    drag(QPointF(320, 600), QPointF(220, 480));
    const QPointF moved = sheet->pos() - before;
    QVERIFY2(std::abs(moved.x() + 100) < 3 && std::abs(moved.y() + 120) < 3,
             qPrintable(QStringLiteral("%1 %2").arg(moved.x()).arg(moved.y())));
    pinch(QPointF(320, 600), 400, 60);
    QCOMPARE(sheet->scale(), 1.0);
    // Eased back to cover the screen, a tap on the close box closes it.
    run(QStringLiteral("tick 60"));
    tap(centreOf(QStringLiteral("xout")));
    QCOMPARE(page(), QStringLiteral("chartIndex"));
}

void TestTouch::pinchZoomsADrawing()
{
    run(QStringLiteral("open PartsIndex\ntap t1\ntap b200\ntap water"));
    QCOMPARE(page(), QStringLiteral("WaterParts"));
    QGraphicsObject *drawing = named(QStringLiteral("WPdwg"));
    QVERIFY(drawing);
    auto *info = qobject_cast<Label *>(named(QStringLiteral("infotf")));
    QVERIFY(info);
    const QString untouched = info->text();
    // A pinch begun on a numbered key does not press it; a tap does.
    const QPointF key = centreOf(QStringLiteral("b1"));
    QVERIFY(!key.isNull());
    pinch(key - QPointF(60, 0), 120, 132);
    QCOMPARE(info->text(), untouched);
    QVERIFY2(std::abs(drawing->scale() - 1.1) < 0.03, qPrintable(QString::number(drawing->scale())));
    pinch(QPointF(320, 500), 300, 200);
    QCOMPARE(drawing->scale(), 1.0);
    run(QStringLiteral("tick 60"));
    tap(centreOf(QStringLiteral("b1")));
    QVERIFY(info->text() != untouched);
    const qreal before = drawing->scale();
    pinch(QPointF(320, 500), 200, 300);
    QVERIFY2(std::abs(drawing->scale() - before * 1.5) < 0.03, qPrintable(QString::number(drawing->scale())));
    pinch(QPointF(320, 500), 60, 600);
    QCOMPARE(drawing->scale(), 2.5);
    pinch(QPointF(320, 500), 600, 40);
    QCOMPARE(drawing->scale(), 1.0);
    QCOMPARE(page(), QStringLiteral("WaterParts"));
}

void TestTouch::typedReading()
{
    run(QStringLiteral("open THERM11_one\ntap nextbtn"));
    settle();
    QCOMPARE(page(), QStringLiteral("THERM11_two"));
    ReadingField *field = guide->host()->readingField();
    QVERIFY(field);
    // A headless weston has no seat, so no keyboard focus: its windows are
    // never active, and no widget in them has the focus.
    const bool active = windowBecomesActive();
    run(QStringLiteral("focus out"));
    QVERIFY(!field->hasFocus());
    // The finger on the field brings up the keyboard: the field has the focus
    // and asks the input method for a keyboard of figures.
    tap(field->windowRect().center());
    if (active)
        QVERIFY(field->hasFocus());
    QInputMethodQueryEvent query(Qt::ImHints | Qt::ImEnabled);
    QCoreApplication::sendEvent(field, &query);
    QVERIFY(query.value(Qt::ImEnabled).toBool());
    const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    QVERIFY2(hints & Qt::ImhDigitsOnly, qPrintable(QString::number(hints, 16)));
    QVERIFY(hints & Qt::ImhNoPredictiveText);
    // The keys of the soft keyboard arrive as key events in the field.
    QTest::keyClicks(field, QStringLiteral("72"));
    QCOMPARE(field->text(), QStringLiteral("72"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(qobject_cast<Label *>(named(QStringLiteral("loval")))->text(), QStringLiteral("10175"));
}

// The same pages as the offscreen run showed them: the window's own picture
// and, inside weston, the compositor's picture of the screen.
void TestTouch::pictures_data()
{
    QTest::addColumn<QString>("walk");
    QTest::newRow("home") << QString();
    QTest::newRow("step") << QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn");
    // Typed, then let go of: a field with the focus shows its ring, and a
    // headless weston (no seat) gives no window the focus.
    QTest::newRow("reading") << QStringLiteral("open THERM11_one\ntap nextbtn\ntype 72\nfocus out");
    QTest::newRow("sheet") << QStringLiteral("tap diagrambtn\ntap btn1\ntap gaslinebtn\npinch 1.6\ntick 30");
    QTest::newRow("drawing") << QStringLiteral("open PartsIndex\ntap t1\ntap b200\ntap water");
}

void TestTouch::pictures()
{
    QFETCH(QString, walk);
    const QString folder = qEnvironmentVariable("ARDEVO_PICTURES");
    if (folder.isEmpty())
        QSKIP("ARDEVO_PICTURES names no folder to keep the pictures in (run_in_weston.sh gives one)");
    if (!walk.isEmpty())
        run(walk);
    settle();
    stage()->repaint();
    const QImage window = stage()->grab().toImage();
    QCOMPARE(window.size(), phoneSize() * phoneRatio());
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QDir().mkpath(folder);
    const QString platform = platformTag();
    QVERIFY(window.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, platform))));
    if (platform == QLatin1String("offscreen"))
        return;
    const QImage reference(QDir(folder).filePath(name + QStringLiteral("-offscreen.png")));
    QVERIFY2(!reference.isNull(), "the offscreen run left its picture");
    // The same page drawn by another platform's window.
    QVERIFY2(sameLook(window, reference), qPrintable(m_difference));
    if (!qEnvironmentVariableIsSet("ARDEVO_COMPOSITOR_SHOTS"))
        return;
    const QImage screen = compositorShot(folder, name);
    QVERIFY2(!screen.isNull(), qPrintable(m_difference));
    QVERIFY2(sameLook(screen, reference), qPrintable(m_difference));
}

QTEST_MAIN(TestTouch)
#include "tst_touch.moc"
