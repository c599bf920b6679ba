#include "core/factbase.h"
#include "core/thermistortable.h"
#include "guideharness.h"
#include "runtime/background.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/stage.h"
#include "render/svgart.h"
#include "reference/sheetart.h"
#include "reference/sheetitem.h"
#include "reference/viewer.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "shell/validation.h"

#include <QRegularExpression>
#include <QWheelEvent>
#include <QtTest>

using namespace ardevo;

class TestReference : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    Viewer *viewer() const { return dynamic_cast<Viewer *>(host()->current()); }
    int rate() const { return guide->clock()->rate(); }
    QPointF at() const { return viewer()->sheet()->pos(); }
    // The pointer lands on whole pixels of the window: a drag is exact to within a unit.
    static bool near(QPointF a, QPointF b)
    {
        return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1;
    }

    // Ticks until every ease has ended; how many ticks that took, or -1.
    int settle(int most = 400)
    {
        for (int i = 0; i < most; ++i) {
            if (viewer()->easeCount() == 0)
                return i;
            guide->clock()->advance(1);
        }
        return -1;
    }

    void mouse(QEvent::Type type, QPointF stagePoint, Qt::MouseButtons buttons)
    {
        Stage *stage = guide->stage();
        const QPointF local = stage->toWidget(stagePoint);
        QMouseEvent e(type, local, stage->viewport()->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(stage->viewport(), &e);
    }

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    void referenceDocumentValidates()
    {
        const QStringList problems = validateDocuments(guide->state(), {QStringLiteral("reference.page")});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Every sheet must cover its viewport at scale 1, or its eases could pull
    // it two ways at once; and what moves with the sheet is not in its picture.
    void everySheetCoversItsViewport_data()
    {
        QTest::addColumn<QString>("page");
        for (const Sheet &c : SheetCatalogue::packaged().sheets())
            QTest::newRow(qPrintable(c.viewer)) << c.viewer;
    }
    void everySheetCoversItsViewport()
    {
        QFETCH(QString, page);
        run(QStringLiteral("open ") + page);
        Viewer *v = viewer();
        QVERIFY(v && v->sheet() && v->xout());
        const QRectF vp = v->metric()->boundingRect();
        QCOMPARE(vp, QRectF(0, 0, Stage::width, Stage::height));
        QVERIFY(v->sheet()->displayedWidth() >= vp.width());
        QVERIFY(v->sheet()->displayedHeight() >= vp.height());
        // The container speaks window units: the page sits at y 90.
        QCOMPARE(v->container()->scenePos(), QPointF(0, 0));
        const auto art =
            SheetArt::load(guide->state().art, guide->state().symbols, v->viewerClass().symbol(), v->viewerClass().sheet);
        QVERIFY(art->full->elementExists(QStringLiteral("xout")));
        QVERIFY(!art->plain->elementExists(QStringLiteral("xout")));
        QVERIFY(!art->plain->elementExists(QStringLiteral("xout__down")));
    }

    void pinchIsClamped_data()
    {
        QTest::addColumn<QString>("pinches");
        QTest::addColumn<double>("scale");
        QTest::newRow("below 1") << "0.5" << 1.0;
        QTest::newRow("above 2.5") << "4" << 2.5;
        QTest::newRow("in range") << "1.5" << 1.5;
        QTest::newRow("up then down") << "2 0.6" << 1.2;
        QTest::newRow("to the top and past it, then down") << "3 1.2 0.5" << 1.25;
    }
    void pinchIsClamped()
    {
        QFETCH(QString, pinches);
        QFETCH(double, scale);
        run(QStringLiteral("open gaslinetable"));
        const QPointF before = at();
        for (const QString &f : pinches.split(QLatin1Char(' ')))
            run(QStringLiteral("pinch ") + f);
        QCOMPARE(viewer()->sheet()->scale(), scale);
        QCOMPARE(viewer()->sheet()->scale(), scale); // both axes: one scale
        QCOMPARE(at(), before);                      // about its own origin
    }

    // The drag area is the stage's, whatever the window: the same in a
    // phone-sized window, a small one and a letterboxed wide one.
    void dragAreaInStageUnits_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QRectF>("area");
        const QRectF at25(320 - 1.5 * 320, 548 - 1.5 * 548, 1.5 * 640, 1.5 * 1096);
        QTest::newRow("stage size, 2.5") << QSize(640, 1096) << 3.0 << at25;
        QTest::newRow("large phone, 2.5") << QSize(1080, 1850) << 3.0 << at25;
        QTest::newRow("small window, 2.5") << QSize(320, 548) << 3.0 << at25;
        QTest::newRow("wide window, 2.5") << QSize(1400, 900) << 3.0 << at25;
        QTest::newRow("large phone, back to 1") << QSize(1080, 1850) << 0.2 << QRectF(320, 548, 0, 0);
    }
    void dragAreaInStageUnits()
    {
        QFETCH(QSize, window);
        QFETCH(double, factor);
        QFETCH(QRectF, area);
        guide->stage()->resize(window);
        run(QStringLiteral("open gaslinetable\npinch %1").arg(factor));
        QVERIFY(viewer()->dragbounds);
        QCOMPARE(*viewer()->dragbounds, area);
        // A drag far beyond the area holds the origin at its corners.
        run(QStringLiteral("press 320 548\nmove 0 0\nmove -2000 -3000\nrelease 20 20"));
        QCOMPARE(at(), area.topLeft());
        run(QStringLiteral("press 20 20\nmove 2000 3000\nrelease 600 1000"));
        QCOMPARE(at(), area.bottomRight());
        QCOMPARE(settle(), 0); // inside the area the sheet never leaves a gap
    }

    void freeDragBeforeThePinch()
    {
        run(QStringLiteral("open waterflowtable\nexpect pos waterChart 320 548"));
        QVERIFY(!viewer()->dragbounds);
        run(QStringLiteral("press 320 548\nmove 420 648"));
        QVERIFY(near(at(), QPointF(420, 648)));
        run(QStringLiteral("release 420 648"));
        QVERIFY(settle() > 0);
        run(QStringLiteral("expect pos waterChart 320 548"));
    }

    // Each gap eases to its own target; the offsets are how far the sheet
    // stands out past that edge afterwards.
    void gapTargets_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<int>("gap");
        QTest::addColumn<double>("offset");
        struct Row {
            const char *page, *sheet;
            double right, top, left, bottom;
        };
        const Row rows[] = {
            {"heatexchangertable", "heatexchangerChart", 0, 6, 0, 6},
            {"gaslinetable", "gasChart", 0, 6, 0, 6},
            {"waterflowtable", "waterChart", 0, 6, 0, 6},
            {"airtable", "atChart", 0, 6, 0, 6},
            {"gasorificetable", "gasChart", 0, 6, 0, 6},
            {"heatertable", "heatChart", 0, 6, 0, 6},
            {"thermistortable", "thChart", 40, 26, 50, 15},
            {"SFS", "sfsChart", 0, 4, 0, 4},
            {"AFS", "afsChart", 0, 4, 0, 4},
            {"AGS", "agsChart", 0, 4, 0, 4},
            {"PS", "psChart", 0, 6, 0, 6},
            {"HLS", "hlsChart", 0, 4, 0, 4},
        };
        for (const Row &r : rows) {
            QTest::addRow("%s right", r.page)
                << r.page << r.sheet << QPointF(-60, 0) << int(Viewer::Right) << r.right;
            QTest::addRow("%s top", r.page)
                << r.page << r.sheet << QPointF(0, 60) << int(Viewer::Top) << r.top;
            QTest::addRow("%s left", r.page)
                << r.page << r.sheet << QPointF(60, 0) << int(Viewer::Left) << r.left;
            QTest::addRow("%s bottom", r.page)
                << r.page << r.sheet << QPointF(0, -60) << int(Viewer::Bottom) << r.bottom;
        }
    }
    void gapTargets()
    {
        QFETCH(QString, page);
        QFETCH(QString, sheet);
        QFETCH(QPointF, drag);
        QFETCH(int, gap);
        QFETCH(double, offset);
        run(QStringLiteral("open ") + page);
        SheetItem *s = viewer()->sheet();
        QCOMPARE(s->objectName(), sheet);
        const QPointF start = at();
        run(QStringLiteral("drag %1 %2").arg(drag.x()).arg(drag.y()));
        QVERIFY(near(at(), start + drag));
        QCOMPARE(viewer()->easeCount(), 1);
        QVERIFY(viewer()->isEasing(Viewer::Gap(gap)));
        const qreal M = 640, V = 1096, w = s->displayedWidth(), h = s->displayedHeight();
        const qreal target = gap == Viewer::Right  ? M - w / 2 + offset
                             : gap == Viewer::Top  ? h / 2 - offset
                             : gap == Viewer::Left ? w / 2 - offset
                                                   : V - h / 2 + offset;
        QVERIFY(settle() > 0);
        const qreal ended = gap == Viewer::Right || gap == Viewer::Left ? s->x() : s->y();
        QCOMPARE(ended, target);
        // The other axis is where the drag left it.
        QVERIFY(std::abs((gap == Viewer::Right || gap == Viewer::Left ? s->y() - start.y()
                                                                      : s->x() - start.x())) < 1);
    }

    // A fifth of the way per tick, snapped once less than half a unit is left;
    // the step is removed then, and the rate is left alone.
    void easeStepsAndSnaps()
    {
        run(QStringLiteral("open airtable\ndrag 100 0"));
        const int handlers = guide->clock()->handlerCount();
        const qreal target = viewer()->easeTarget(Viewer::Left);
        QCOMPARE(target, 320.0);
        qreal x = at().x();
        int ticks = 0;
        while (viewer()->isEasing(Viewer::Left)) {
            guide->clock()->advance(1);
            ++ticks;
            const qreal step = x + (target - x) / 5;
            QCOMPARE(at().x(), step - target < 0.5 ? target : step);
            x = at().x();
            QVERIFY(ticks < 100);
        }
        QCOMPARE(ticks, 24); // what is left of 100 units, 100 * 0.8^n, is first below 0.5 at n = 24
        QCOMPARE(guide->clock()->handlerCount(), handlers - 1);
        QCOMPARE(rate(), Viewer::shownRate);
    }

    void twoEasesAtOnce()
    {
        run(QStringLiteral("open PS\ndrag -50 -70"));
        QVERIFY(viewer()->isEasing(Viewer::Right));
        QVERIFY(viewer()->isEasing(Viewer::Bottom));
        QCOMPARE(viewer()->easeCount(), 2);
        const QPointF before = at();
        guide->clock()->advance(1);
        // One tick moves both axes.
        QVERIFY(at().x() > before.x());
        QVERIFY(at().y() > before.y());
        QVERIFY(settle() > 0);
        QCOMPARE(at(), QPointF(320, 548));
    }

    // A new press takes the sheet out of its eases: it stays under the finger.
    void pressStopsTheEases()
    {
        run(QStringLiteral("open HLS\ndrag -50 -70\ntick 2"));
        const QPointF held = at();
        run(QStringLiteral("press 300 500"));
        QCOMPARE(viewer()->easeCount(), 0);
        guide->clock()->advance(5);
        QCOMPARE(at(), held);
        run(QStringLiteral("release 300 500"));
        QVERIFY(settle() > 0);
        QCOMPARE(at(), QPointF(320, 548));
    }

    void releaseOutsideTheArtKeepsTheDrag()
    {
        run(QStringLiteral("open heatertable\npress 320 548\nmove 300 548\nrelease 700 548"));
        QVERIFY(viewer()->isDragging());
        QCOMPARE(viewer()->easeCount(), 0);
        // With no button down the sheet still follows the pointer.
        mouse(QEvent::MouseMove, QPointF(250, 548), Qt::NoButton);
        QVERIFY(near(at(), QPointF(250, 548)));
        // The next release over the art, after the next press, ends it.
        run(QStringLiteral("press 250 548\nrelease 250 548"));
        QVERIFY(!viewer()->isDragging());
        QVERIFY(viewer()->isEasing(Viewer::Right));
        QVERIFY(settle() > 0);
        QCOMPARE(at(), QPointF(320, 548));
    }

    // The thermistor table's offsets also hold for a zoomed sheet: here a
    // zoom out leaves a gap at the left, closed at the next release.
    void thermistorGapAfterAZoomOut()
    {
        run(QStringLiteral("open thermistortable\npinch 3\npress 320 548\nmove 2000 548\nrelease 600 548"));
        QCOMPARE(at().x(), 800.0);        // the drag area's right edge at 2.5
        run(QStringLiteral("pinch 0.5")); // 1.25: the sheet's left edge is now inside the screen
        const qreal w = viewer()->sheet()->displayedWidth();
        QCOMPARE(w, 730 * 1.25);
        QVERIFY(at().x() - w / 2 > 0);
        run(QStringLiteral("tick %1").arg(Viewer::zoomSettleFrames));
        QVERIFY(viewer()->isEasing(Viewer::Left));
        QVERIFY(settle() > 0);
        QCOMPARE(at().x(), w / 2 - 50);
    }

    void ctrlWheelZooms()
    {
        run(QStringLiteral("open AGS"));
        Stage *stage = guide->stage();
        auto wheel = [&](Qt::KeyboardModifiers mods) {
            const QPointF local = stage->toWidget(QPointF(320, 548));
            QWheelEvent e(local, stage->viewport()->mapToGlobal(local), QPoint(), QPoint(0, 120),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(stage->viewport(), &e);
        };
        wheel(Qt::NoModifier);
        QCOMPARE(viewer()->sheet()->scale(), 1.0);
        wheel(Qt::ControlModifier);
        QCOMPARE(viewer()->sheet()->scale(), 1.1);
    }

    // The sheet's picture is redrawn sharp once a zoom rests, not at each step.
    void pictureSharpAfterTheZoomRests()
    {
        run(QStringLiteral("open gasorificetable"));
        QCoreApplication::processEvents();
        guide->stage()->viewport()->repaint();
        const qreal atOne = viewer()->sheet()->pictureResolution();
        QVERIFY(atOne > 0);
        run(QStringLiteral("pinch 2"));
        guide->stage()->viewport()->repaint();
        QCOMPARE(viewer()->sheet()->pictureResolution(), atOne);
        run(QStringLiteral("tick %1").arg(Viewer::zoomSettleFrames));
        guide->stage()->viewport()->repaint();
        QCOMPARE(viewer()->sheet()->pictureResolution(), 2 * atOne);
    }

    // On a real clock the sharper picture is drawn beside the interface and
    // shown when ready; until then the stretched one stands in.
    void sharpPictureDrawnBesideTheInterface()
    {
        run(QStringLiteral("open heatertable"));
        QCoreApplication::processEvents();
        guide->stage()->viewport()->repaint();
        SheetItem *s = viewer()->sheet();
        const qreal atOne = s->pictureResolution();
        QVERIFY(atOne > 0);
        s->setBackgroundRendering(true);
        // Step by step: a scripted run would settle the worker between the lines.
        QVERIFY(driver->step(QStringLiteral("pinch 2.5")).isEmpty());
        QVERIFY(driver->step(QStringLiteral("tick %1").arg(Viewer::zoomSettleFrames)).isEmpty());
        guide->stage()->viewport()->repaint();
        QVERIFY(s->isRendering());
        QCOMPARE(s->pictureResolution(), atOne);
        guide->state().workers.settle();
        QVERIFY(!s->isRendering());
        QCOMPARE(s->pictureResolution(), 2.5 * atOne);
    }

    void frameRateAfterClose_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("after");
        for (const Sheet &c : SheetCatalogue::packaged().sheets())
            QTest::newRow(qPrintable(c.viewer))
                << c.viewer << (c.viewer == QLatin1String("heatexchangertable") ? 40 : 12);
    }
    void frameRateAfterClose()
    {
        QFETCH(QString, page);
        QFETCH(int, after);
        run(QStringLiteral("open SchematicIndex\nopen %1\nexpect rate 40\npinch 1.3\ndrag 10 10\ntick 3")
                .arg(page));
        run(QStringLiteral("tap xout\nexpect page SchematicIndex\nexpect visible navbar\nexpect rate %1")
                .arg(after));
        QCOMPARE(guide->navigator()->counter(), 2);
    }

    void menusRearmAfterBack_data()
    {
        QTest::addColumn<QString>("path"); // taps from the home screen to the menu
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("button"); // the one used
        QTest::addColumn<QString>("leave");  // how the page it opened is left
        QTest::addColumn<QStringList>("buttons");
        const QStringList charts{"gaslinebtn", "airbtn",        "orificebtn",      "heaterbtn",
                                 "waterbtn",   "thermistorbtn", "heatexchangerbtn"};
        QTest::newRow("chart menu") << "diagrambtn btn1"
                                    << "chartIndex"
                                    << "thermistorbtn"
                                    << "tap xout" << charts;
        QTest::newRow("schematic menu")
            << "diagrambtn btn2"
            << "SchematicIndex"
            << "PSbtn"
            << "tap xout" << QStringList{"PSbtn", "AFSbtn", "HLSbtn", "AGSbtn", "SFSbtn"};
        QTest::newRow("reference menu, tools") << "diagrambtn"
                                               << "specialIndex"
                                               << "btn4"
                                               << "back" << QStringList{"btn1", "btn2", "btn3", "btn4"};
        QTest::newRow("reference menu, charts") << "diagrambtn"
                                                << "specialIndex"
                                                << "btn1"
                                                << "back" << QStringList{"btn1", "btn2", "btn3", "btn4"};
    }
    void menusRearmAfterBack()
    {
        QFETCH(QString, path);
        QFETCH(QString, menu);
        QFETCH(QString, button);
        QFETCH(QString, leave);
        QFETCH(QStringList, buttons);
        for (const QString &t : path.split(QLatin1Char(' ')))
            run(QStringLiteral("tap ") + t);
        run(QStringLiteral("expect page %1\nexpect title \"\"\ntap %2").arg(menu, button));
        QVERIFY(host()->current()->name() != menu);
        run(leave);
        run(QStringLiteral("expect page %1\nexpect visible navbar").arg(menu));
        for (const QString &b : buttons) {
            auto *c = qobject_cast<Control *>(findNamed(host()->current(), b));
            QVERIFY2(c && c->isArmed(), qPrintable(b));
        }
        run(QStringLiteral("tap ") + button);
        QVERIFY(host()->current()->name() != menu);
    }

    void toolsAndPartsFromTheReferenceMenu()
    {
        run(QStringLiteral("tap diagrambtn\nexpect page specialIndex\ntap btn4\nexpect page Toolkit\nexpect "
                           "visible navbar"));
        run(QStringLiteral("expect visible backbutton\nback\nexpect page specialIndex"));
        // The parts catalogue opens with the nav bar; before it exists the button does nothing.
        const bool parts = guide->state().registry.has(QStringLiteral("PartsIndex"));
        run(QStringLiteral("tap btn3\nexpect page %1\nexpect visible navbar")
                .arg(parts ? QStringLiteral("PartsIndex") : QStringLiteral("specialIndex")));
        if (!parts) {
            // Pressed once, the button waits for the next showing.
            auto *btn3 = qobject_cast<Control *>(findNamed(host()->current(), QStringLiteral("btn3")));
            QVERIFY(btn3 && !btn3->isArmed());
            run(QStringLiteral("tap btn4\nback"));
            QVERIFY(btn3->isArmed());
        }
    }

    // The procedure pages that send the technician to the heat-exchanger
    // table get it back with their chrome as they had it.
    void heatExchangerHandOffs_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("navbarOverViewer");
        QTest::newRow("AFS1_eleven") << "AFS1_eleven" << true;
        QTest::newRow("AFS4_six") << "AFS4_six" << false;
        QTest::newRow("HLS7_eight") << "HLS7_eight" << false;
    }
    void heatExchangerHandOffs()
    {
        QFETCH(QString, page);
        QFETCH(bool, navbarOverViewer);
        if (!guide->state().registry.has(page))
            QSKIP("this page is not part of this build yet");
        run(QStringLiteral("open common_one\nopen common_two\nopen %1\nexpect visible go2btn\ntap tap1btn")
                .arg(page));
        run(QStringLiteral("expect page heatexchangertable\nexpect hidden go2btn\nexpect rate 40"));
        run(navbarOverViewer ? QStringLiteral("expect visible navbar")
                             : QStringLiteral("expect hidden navbar"));
        run(QStringLiteral("pinch 2\ndrag 100 100\ntick 20"));
        run(QStringLiteral("press 320 548\nmove -2000 2000\nrelease 100 1000\ntap xout"));
        run(QStringLiteral("expect page %1\nexpect visible navbar\nexpect visible go2btn\nexpect rate 40")
                .arg(page));
        run(QStringLiteral("tap tap1btn\nexpect page heatexchangertable"));
    }

    // The thermistor sheet shows the very rows the thermistor pages judge by.
    void thermistorSheetRowsComeFromTheTable()
    {
        const QString svg =
            QString::fromUtf8(guide->state().symbols.svgData(QStringLiteral("ThermistorChart")));
        const QString filled = SheetArt::filled(svg);
        QRegularExpression text(QStringLiteral("<text [^>]*>([^<]*)</text>"));
        QStringList cells;
        for (auto it = text.globalMatch(filled.mid(filled.indexOf(QStringLiteral("id=\"_thermistorrows\""))));
             it.hasNext();)
            cells << it.next().captured(1);
        const int rows = ThermistorTable::last - ThermistorTable::first + 1;
        QCOMPARE(rows, 46);
        QCOMPARE(cells.size(), 4 * rows);
        for (int i = 0; i < rows; ++i) {
            const int f = ThermistorTable::first + i;
            const auto b = ThermistorTable::bounds(f);
            QCOMPARE(cells.mid(4 * i, 4),
                     (QStringList{QString::number(f), kilohms(*ThermistorTable::nominal(f)),
                                  kilohms(b->first), kilohms(b->second)}));
        }
    }

    // The likeness shown until a sheet's picture is drawn has every word of
    // the sheet where the picture has it: seen from a little way off (a
    // quarter of the pixels) the two are the same.
    void draftLooksLikeThePicture_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<double>("resolution");
        for (const Sheet &c : SheetCatalogue::packaged().sheets())
            for (double r : {1.0, 1.6875})
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(c.viewer).arg(r))) << c.viewer << r;
    }
    void draftLooksLikeThePicture()
    {
        QFETCH(QString, page);
        QFETCH(double, resolution);
        const Sheet *c = SheetCatalogue::packaged().sheet(page);
        const auto art = SheetArt::load(guide->state().art, guide->state().symbols, c->symbol(), c->sheet);
        QVERIFY(art && art->draft);
        // Every text of the sheet is drawn from the glyph cache, none left to QtSvg.
        static const QRegularExpression words(QStringLiteral("<text [^>]*>\\s*[^<\\s]"));
        QCOMPARE(art->draft->wordCount(), int(QString::fromUtf8(art->plainSvg).count(words)));
        const QSize pixels = (art->sheetRect.size() * resolution).toSize();
        auto draw = [&](const std::function<void(QPainter &, QRectF)> &how) {
            QImage image(pixels, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            how(p, QRectF(QPointF(0, 0), QSizeF(pixels)));
            p.end();
            return image.scaled(pixels / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        const QImage picture = draw([&](QPainter &p, QRectF r) { art->plain->render(&p, r); });
        const QImage draft = draw([&](QPainter &p, QRectF r) { art->draft->render(&p, r); });
        int worst = 0;
        QPoint where;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb a = picture.pixel(x, y), b = draft.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                if (d > worst) {
                    worst = d;
                    where = QPoint(x, y) * 4;
                }
            }
        // Edges shaded differently and baselines on whole pixels stay within this;
        // a word left out or misplaced does not.
        QVERIFY2(worst <= 100, qPrintable(QStringLiteral("%1 apart at %2,%3 of the sheet")
                                              .arg(worst)
                                              .arg(where.x() / resolution)
                                              .arg(where.y() / resolution)));
    }

    // A sheet opened for the first time shows its likeness at once, its
    // picture when the worker has drawn it, and that picture from the first
    // frame when it is opened again; a picture for a sheet already closed is
    // dropped.
    void firstPictureDrawnBesideTheLikeness()
    {
        // A fresh guide: its art cache holds no picture yet.
        QVERIFY(driver->step(QStringLiteral("open gaslinetable")).isEmpty());
        SheetItem *s = viewer()->sheet();
        QVERIFY(s->isRendering());
        QCOMPARE(s->pictureResolution(), 0.0);
        guide->stage()->viewport()->repaint();
        QVERIFY(s->isRendering());
        guide->state().workers.settle();
        QVERIFY(!s->isRendering());
        QCOMPARE(s->pictureResolution(), guide->stage()->stageScale());
        const QImage exact = guide->stage()->grabStage();

        QVERIFY(driver->step(QStringLiteral("tap xout")).isEmpty());
        QVERIFY(driver->step(QStringLiteral("open gaslinetable")).isEmpty());
        s = viewer()->sheet();
        QVERIFY(!s->isRendering());
        QCOMPARE(s->pictureResolution(), guide->stage()->stageScale());
        QCOMPARE(guide->stage()->grabStage(), exact);

        QVERIFY(driver->step(QStringLiteral("open airtable")).isEmpty());
        QVERIFY(viewer()->sheet()->isRendering());
        guide->navigator()->gohome();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        guide->state().workers.settle();
        QVERIFY(!viewer());
    }

    // A sheet left for another page holds no picture of its own while it
    // waits in the history; back on it, the art cache's picture shows it
    // exactly from the first frame.
    void sheetInTheHistoryLetsItsPictureGo()
    {
        QVERIFY(driver->step(QStringLiteral("open gaslinetable")).isEmpty());
        guide->state().workers.settle();
        QPointer<SheetItem> left = viewer()->sheet();
        QCOMPARE(left->pictureResolution(), guide->stage()->stageScale());
        const QImage exact = guide->stage()->grabStage();
        QVERIFY(driver->step(QStringLiteral("open airtable")).isEmpty());
        guide->state().workers.settle();
        QVERIFY(left); // its page waits in the history
        QCOMPARE(left->pictureResolution(), 0.0);
        QVERIFY(driver->step(QStringLiteral("back")).isEmpty());
        QCOMPARE(viewer()->sheet(), left.data());
        QVERIFY(!left->isRendering());
        QCOMPARE(left->pictureResolution(), guide->stage()->stageScale());
        QCOMPARE(guide->stage()->grabStage(), exact);
    }

    // A sheet smaller than its viewport on one axis is centred on that axis,
    // and its eases end.
    void narrowSheetIsCentred()
    {
        GuideState local;
        local.symbols.setArtFolder(QStringLiteral(FIXTURES));
        Sheet narrow;
        narrow.viewer = QStringLiteral("narrowtable");
        narrow.file = QStringLiteral("art/Narrow.svg");
        narrow.sheet = QStringLiteral("narrowChart");
        narrow.top = narrow.bottom = 6;
        narrow.closeRate = 12;
        // Made from the fixture's art, shown by this guide.
        guide->state().registry.add(narrow.viewer,
                                    [&local, narrow](GuideState &, const Route &) { return new Viewer(local, narrow); });
        QVERIFY(guide->navigator()->dothis(narrow.viewer, Cause::of(Cause::Kind::Named)));
        QVERIFY(viewer());
        run(QStringLiteral("drag -150 0"));
        QCOMPARE(viewer()->easeCount(), 1);
        QVERIFY(settle() > 0);
        QCOMPARE(at().x(), 320.0);
        run(QStringLiteral("drag 150 0"));
        QVERIFY(settle() > 0);
        QCOMPARE(at().x(), 320.0);
        guide->navigator()->gohome();
    }
};

QTEST_MAIN(TestReference)
#include "tst_reference.moc"
