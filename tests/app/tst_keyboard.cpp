// The guide by keyboard alone, key by key into the real window: Tab and
// Shift+Tab in reading order with the chrome last, a focus ring after a key
// and none after a click, the reading field ready at once with Return as its
// Enter, Escape closing what lies on top, and the keys that scroll, pan,
// zoom and pause.
#include "guideharness.h"
#include "render/control.h"
#include "render/display.h"
#include "render/label.h"
#include "render/readingfield.h"
#include "render/stage.h"
#include "shell/page.h"
#include "shell/shmain.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ardevo;

class TestKeyboard : public QObject, public GuideHarness {
    Q_OBJECT

    QTemporaryDir data;

    Stage *stage() const { return guide->stage(); }
    QString page() const { return guide->host()->current() ? guide->host()->current()->name() : QString(); }

    // What has the keyboard, as the name a screen reader says for it.
    QString focused() const
    {
        QObject *part = stage()->focusedPart();
        if (auto *control = qobject_cast<Control *>(part))
            return control->accessibleName();
        if (auto *field = qobject_cast<QWidget *>(part))
            return field->accessibleName();
        return QString();
    }
    // A key goes where the keyboard is: a field, or the stage.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : stage();
        QTest::keyClick(to, k, mods);
        QCoreApplication::processEvents();
    }
    void typed(const QString &text)
    {
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : stage();
        QTest::keyClicks(to, text);
        QCoreApplication::processEvents();
    }
    QGraphicsObject *named(const QString &name) const { return findNamed(stage()->root(), name); }
    // Whether the ring's yellow is drawn just outside a rectangle (window units).
    bool ringAround(const QRectF &r)
    {
        // The window as it shows: the fields are widgets over the scene.
        const QImage shot = stage()->grab().toImage();
        const FocusRing ring = stage()->focusRing();
        const qreal out = ring.gap + ring.band / 2;
        for (const QPointF p :
             {QPointF(r.center().x(), r.top() - out), QPointF(r.center().x(), r.bottom() + out),
              QPointF(r.left() - out, r.center().y())}) {
            const QPoint at = stage()->viewport()->mapTo(stage(), stage()->mapFromScene(p));
            const QColor c = shot.pixelColor(at);
            if (qAbs(c.red() - ring.inner.red()) < 40 && qAbs(c.green() - ring.inner.green()) < 40 &&
                qAbs(c.blue() - ring.inner.blue()) < 60)
                return true;
        }
        return false;
    }
    QRectF sceneRectOf(const QString &name) const
    {
        auto *control = qobject_cast<Control *>(named(name));
        return control ? control->mapRectToScene(control->focusRect()) : QRectF();
    }

private slots:
    void init()
    {
        QVERIFY(data.isValid());
        start(QDir(data.path()).filePath(QStringLiteral("reports.sqlite")),
              QDir(data.path()).filePath(QStringLiteral("Documents")));
        stage()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(stage()));
        QCoreApplication::processEvents();
    }
    void cleanup() { stop(); }

    void tabGoesInReadingOrder_data();
    void tabGoesInReadingOrder();
    void returnAndSpacePress();
    void ringAfterAKeyNotAfterAClick();
    void readingFieldTakesKeysAtOnce();
    void returnIsEnterWhereItWaitsForFocusToLeave();
    void tabReachesTheField();
    void escapeClosesWhatIsOnTop_data();
    void escapeClosesWhatIsOnTop();
    void keysScrollTheReport();
    void keysScrollTheReassemblyDrawing();
    void spacePausesAVideo();
    void keysPanAndZoomASheet();
    void keysPanAndZoomADrawing();
};

void TestKeyboard::tabGoesInReadingOrder_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QStringList>("order");
    const QString toAfs = QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\n");
    // The page's first control has the keyboard when the page shows; Tab goes
    // on from there and comes round to it again.
    QTest::newRow("home") << QString()
                          << QStringList{"Buscar",          "Diagnóstico de fallas", "Tablas y diagramas",
                                         "Videos: cómo medir", "Informes de servicio",  "Sobre esta guía",
                                         "Ajustes",         "Inicio",                "Buscar"};
    // Ajustes: each pair of choices, the chosen one said as such.
    QTest::newRow("ajustes") << "tap ajustesbtn"
                             << QStringList{"Normal, elegido", "Sol", "Normal, elegido", "Grande",
                                            "Sin guantes, elegido", "Con guantes", "Inicio", "Buscar",
                                            "Normal, elegido"};
    QTest::newRow("step") << toAfs + "tap openbtn"
                          << QStringList{"Ver conexiones", "Sí", "No", "Inicio", "Atrás", "Buscar", "Ir a",
                                         "Ver conexiones"};
    QTest::newRow("two answers side by side, then a row of one")
        << toAfs << QStringList{"No, no arranca", "Abierto", "Cerrado", "0\u00a0V en los dos", "Inicio", "Atrás",
                                "Buscar",         "Ir a"};
    // The step index over the page: its own controls, a column at a time.
    QTest::newRow("index") << toAfs + "goto\ntap THERM12"
                           << QStringList{"THERM12", "SS13",   "BLOW14", "IGNIT16", "Paso 1",
                                          "Paso 2",  "Paso 3", "Inicio", "Buscar",  "Ir a"};
}

void TestKeyboard::tabGoesInReadingOrder()
{
    QFETCH(QString, walk);
    QFETCH(QStringList, order);
    if (!walk.isEmpty())
        run(walk);
    QCoreApplication::processEvents();
    QStringList seen{focused()};
    for (int i = 1; i < order.size(); ++i) {
        key(Qt::Key_Tab);
        seen << focused();
    }
    if (order.first() == QLatin1String("THERM12")) {
        // The family chosen with a tap keeps the keyboard; Tab went on from it.
        QCOMPARE(seen.mid(1), order.mid(1));
        return;
    }
    QCOMPARE(seen, order);
    // Shift+Tab walks it backwards.
    QStringList back{focused()};
    for (int i = order.size() - 2; i >= 0; --i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        back << focused();
    }
    std::reverse(back.begin(), back.end());
    QCOMPARE(back, order);
}

// A control with the keyboard is pressed by Return and by Space, once.
void TestKeyboard::returnAndSpacePress()
{
    // Home's search bar stands first; the troubleshooting control comes next.
    QCOMPARE(focused(), QStringLiteral("Buscar"));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("Diagnóstico de fallas"));
    key(Qt::Key_Return);
    QCOMPARE(page(), QStringLiteral("common_one"));
    // The new page's first control has the keyboard.
    QCOMPARE(focused(), QStringLiteral("Solvanta"));
    key(Qt::Key_Space);
    QCOMPARE(page(), QStringLiteral("common_two"));
    // Back keeps the keyboard on the back control, which goes on showing.
    run(QStringLiteral("tap SHbtn"));
    QCoreApplication::processEvents();
    while (focused() != QStringLiteral("Atrás"))
        key(Qt::Key_Tab);
    key(Qt::Key_Return);
    QCOMPARE(page(), QStringLiteral("common_two"));
}

void TestKeyboard::ringAfterAKeyNotAfterAClick()
{
    const QRectF first = sceneRectOf(QStringLiteral("btn1"));
    QVERIFY(!first.isEmpty());
    QVERIFY2(!ringAround(first), "no ring before any key");
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    const QRectF second = sceneRectOf(QStringLiteral("diagrambtn"));
    QCOMPARE(focused(), QStringLiteral("Tablas y diagramas"));
    QVERIFY2(ringAround(second), "the ring follows the keyboard");
    QVERIFY(!ringAround(first));
    // A click takes the focus without a ring.
    const QPoint at = stage()->mapFromScene(sceneRectOf(QStringLiteral("how2btn")).center());
    QTest::mousePress(stage()->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QVERIFY2(!ringAround(second), "a click takes the ring away");
    QTest::mouseRelease(stage()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(page(), QStringLiteral("HowtoIndex"));
}

// Digits typed as the page shows land in the field; Return and the keypad's
// Enter are its Enter; the field shows its focus.
void TestKeyboard::readingFieldTakesKeysAtOnce()
{
    run(QStringLiteral("open THERM11_one\ntap nextbtn"));
    QCoreApplication::processEvents();
    ReadingField *field = guide->host()->readingField();
    QVERIFY(field);
    QCOMPARE(focused(), QStringLiteral("Temperatura del agua, en °F"));
    QVERIFY2(ringAround(field->property("windowRect").toRectF()), "the field shows its focus");
    typed(QStringLiteral("72"));
    QCOMPARE(field->text(), QStringLiteral("72"));
    key(Qt::Key_Return);
    QCOMPARE(qobject_cast<Label *>(named(QStringLiteral("loval")))->text(), QStringLiteral("10175"));
    // The keyboard stays in the field for the next reading.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    typed(QStringLiteral("59"));
    key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(qobject_cast<Label *>(named(QStringLiteral("invalid")))->text(),
             QStringLiteral("temp. out of range"));
    QCOMPARE(page(), QStringLiteral("THERM11_two"));
    // One digit offers no Enter: Return does nothing then.
    run(QStringLiteral("back\ntap nextbtn"));
    QCoreApplication::processEvents();
    typed(QStringLiteral("7"));
    QVERIFY(!isShown(named(QStringLiteral("enterbtn"))));
    key(Qt::Key_Return);
    QCOMPARE(qobject_cast<Label *>(named(QStringLiteral("invalid")))->text(), QString());
    QCOMPARE(page(), QStringLiteral("THERM11_two"));
}

// Where Enter is offered once the field lets go, Return lets go and presses it.
void TestKeyboard::returnIsEnterWhereItWaitsForFocusToLeave()
{
    run(QStringLiteral("open IGNIT16_four\nopen IGNIT16_five"));
    QCoreApplication::processEvents();
    QVERIFY(!isShown(named(QStringLiteral("enterbtn"))));
    typed(QStringLiteral("10"));
    key(Qt::Key_Return);
    QCOMPARE(page(), QStringLiteral("IGNIT16_six"));
    // Out of range on the igniter page: the choice shows and stays.
    run(QStringLiteral("open IGNIT16_ten\ntap nextbtn"));
    QCoreApplication::processEvents();
    QCOMPARE(page(), QStringLiteral("IGNIT16_eleven"));
    typed(QStringLiteral("59"));
    key(Qt::Key_Return);
    QCOMPARE(page(), QStringLiteral("IGNIT16_eleven"));
    QVERIFY(isShown(named(QStringLiteral("partb"))));
    QVERIFY(isShown(named(QStringLiteral("onetwentybtn"))));
}

// Tab goes into the field and out of it in the reading order.
void TestKeyboard::tabReachesTheField()
{
    run(QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap one26btn\ntap nextbtn\ntype 72"));
    QCoreApplication::processEvents();
    QCOMPARE(focused(), QStringLiteral("Temperatura del agua, en °F"));
    key(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("Enter"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), QStringLiteral("Temperatura del agua, en °F"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), QStringLiteral("Ir a"));
}

void TestKeyboard::escapeClosesWhatIsOnTop_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("after");
    QTest::newRow("a pop-up over the page") << "tap aboutbtn\ntick 42\ntap nextbtn\ntap yesbtn\ntap tap1btn"
                                            << "popup2"
                                            << "About2";
    QTest::newRow("the step index") << "tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\ngoto"
                                    << "index"
                                    << "AFS1_one";
    // Zoomed and dragged until the close box is out of sight.
    QTest::newRow("a zoomed sheet")
        << "tap diagrambtn\ntap btn1\ntap gaslinebtn\npinch 2.5\ndrag 400 400\ntick 5"
        << ""
        << "chartIndex";
    QTest::newRow("a drawing") << "open PartsIndex\ntap t1\ntap b200\ntap water\npinch 2.5"
                               << ""
                               << "PartsIndex";
    QTest::newRow("nothing on top: back") << "tap btn1\ntap btn1\ntap SHbtn"
                                          << ""
                                          << "common_two";
}

void TestKeyboard::escapeClosesWhatIsOnTop()
{
    QFETCH(QString, walk);
    QFETCH(QString, closed);
    QFETCH(QString, after);
    run(walk);
    QCoreApplication::processEvents();
    if (page() == QLatin1String("gaslinetable")) {
        auto *xout = qobject_cast<Control *>(named(QStringLiteral("xout")));
        QVERIFY(xout);
        QVERIFY2(!xout->sceneBoundingRect().intersects(QRectF(0, 0, Stage::width, Stage::height)),
                 "the close box has left the screen");
    }
    if (!closed.isEmpty())
        QVERIFY(isShown(named(closed)));
    key(Qt::Key_Escape);
    QCOMPARE(page(), after);
    if (!closed.isEmpty())
        QVERIFY(!isShown(named(closed)));
    if (closed == QLatin1String("popup2")) {
        // The pop-up beneath it next, then nothing is left on top.
        key(Qt::Key_Escape);
        QVERIFY(!isShown(named(QStringLiteral("popup"))));
        QCOMPARE(page(), QStringLiteral("About2"));
    }
}

void TestKeyboard::keysScrollTheReport()
{
    run(QStringLiteral("clock 2025-09-10 08:00\ntap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\n"
                       "tap openbtn\ntap nobtn\ntap yesbtn\nhome\ntap reportbtn\ntap job1"));
    QCOMPARE(page(), QStringLiteral("reportView"));
    QGraphicsObject *body = named(QStringLiteral("report/scrolled"));
    QVERIFY(body);
    const qreal top = body->y();
    // The save control has the keyboard: the keys scroll the report.
    QCOMPARE(focused(), QStringLiteral("Guardar PDF"));
    key(Qt::Key_Down);
    QCOMPARE(body->y(), top - 60);
    key(Qt::Key_End);
    const qreal end = body->y();
    QVERIFY(end < top - 60);
    key(Qt::Key_PageUp);
    QVERIFY(body->y() > end);
    key(Qt::Key_Home);
    QCOMPARE(body->y(), top);
    // The wheel over the report scrolls it as well.
    const QPoint over = stage()->mapFromScene(QPointF(320, 800));
    QWheelEvent wheel(over, stage()->viewport()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(stage()->viewport(), &wheel);
    QCOMPARE(body->y(), top - 60);
    // Typing into the notes is typing, not scrolling.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), QStringLiteral("Notas"));
    typed(QStringLiteral("ok"));
    key(Qt::Key_Up);
    QCOMPARE(body->y(), top - 60);
}

void TestKeyboard::keysScrollTheReassemblyDrawing()
{
    run(QStringLiteral("open HLS7_seven\ntap tap1btn"));
    QCOMPARE(page(), QStringLiteral("Man_reassemble"));
    auto picture = [this] {
        for (QGraphicsItem *item : stage()->scene()->items())
            if (item->type() == QGraphicsPixmapItem::Type)
                return item->y();
        return qreal(1);
    };
    QCOMPARE(picture(), 0.0);
    key(Qt::Key_Down);
    QCOMPARE(picture(), -60.0);
    key(Qt::Key_End);
    QCOMPARE(picture(), 1096 - 1934 + 395 + 2.0);
    key(Qt::Key_Home);
    QCOMPARE(picture(), 0.0);
    // Never past its top, as a release there springs back.
    key(Qt::Key_Up);
    QCOMPARE(picture(), 0.0);
}

void TestKeyboard::spacePausesAVideo()
{
    run(QStringLiteral("tap how2btn\ntap voltbtn"));
    QCOMPARE(page(), QStringLiteral("video_voltage"));
    auto *pause = qobject_cast<Control *>(named(QStringLiteral("pausebtn")));
    QVERIFY(pause);
    QCOMPARE(focused(), QStringLiteral("Pausa"));
    key(Qt::Key_Space);
    QCOMPARE(pause->state(), QStringLiteral("play"));
    QCOMPARE(pause->accessibleName(), QStringLiteral("Reanudar"));
    key(Qt::Key_Space);
    QCOMPARE(pause->state(), QStringLiteral("pause"));
    QCOMPARE(pause->accessibleName(), QStringLiteral("Pausa"));
}

void TestKeyboard::keysPanAndZoomASheet()
{
    run(QStringLiteral("tap diagrambtn\ntap btn1\ntap gaslinebtn"));
    QCOMPARE(page(), QStringLiteral("gaslinetable"));
    QGraphicsObject *sheet = named(QStringLiteral("gasChart"));
    QVERIFY(sheet);
    key(Qt::Key_Plus);
    QVERIFY2(sheet->scale() > 1.2, qPrintable(QString::number(sheet->scale())));
    key(Qt::Key_Plus);
    key(Qt::Key_Plus);
    key(Qt::Key_Plus);
    key(Qt::Key_Plus);
    QCOMPARE(sheet->scale(), 2.5);
    run(QStringLiteral("tick 10"));
    const QPointF before = sheet->pos();
    // Right shows what lies right: the sheet moves left.
    key(Qt::Key_Right);
    QCOMPARE(sheet->x(), before.x() - 60);
    key(Qt::Key_Down);
    QCOMPARE(sheet->y(), before.y() - 60);
    key(Qt::Key_Minus);
    QVERIFY(sheet->scale() < 2.5);
}

void TestKeyboard::keysPanAndZoomADrawing()
{
    run(QStringLiteral("open PartsIndex\ntap t1\ntap b200\ntap water"));
    QGraphicsObject *dwg = named(QStringLiteral("WPdwg"));
    QVERIFY(dwg);
    key(Qt::Key_Equal);
    QVERIFY(dwg->scale() > 1.2);
    const QPointF before = dwg->pos();
    key(Qt::Key_Left);
    QCOMPARE(dwg->x(), before.x() + 60);
    // At home on the other axis: the snap-back leaves it there.
    QCOMPARE(dwg->y(), before.y());
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
