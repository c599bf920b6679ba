#include "guideharness.h"
#include "platform/frameclock.h"
#include "platform/stage.h"
#include "procedures/common_one.h"
#include "procedures/man_reassemble.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"
#include "shell/validation.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QtTest>

using namespace ardevo;

namespace {
const QColor panelYellow(0xEF, 0xE8, 0xC7);
}

class TestTroubleshooting : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    Man_reassemble *scroll() const { return dynamic_cast<Man_reassemble *>(host()->current()); }
    int rate() const { return guide->clock()->rate(); }
    QString heaterpick() const { return guide->state().choices.heaterpick; }

private slots:
    void init() { start(); }

    void cleanup() { stop(); }

    void familyTablesValidate_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("entry questions") << "entry.page";
        QTest::newRow("air flow switch") << "afs1.page";
        QTest::newRow("shorted air flow switch") << "afs4.page";
        QTest::newRow("illustration pop-ups") << "popups.page";
    }

    void familyTablesValidate()
    {
        QFETCH(QString, document);
        QVERIFY(guide->state().content.documents().contains(document));
        const QStringList problems = validateDocuments(guide->state(), {document});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The documents carry the family tables; a slip of a writer's hand in a
    // height, a tint or a target changes the procedure, so the rows are held
    // to the tables here.
    void rowsFollowTheFamilyTables_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("panels");   // count · heights · tints, as the tables write them
        QTest::addColumn<QString>("controls"); // control>target, space separated, table order
        auto row = [](const char *p, const char *l, const char *panels, const char *controls) {
            QTest::newRow(p) << QString::fromUtf8(p) << QString::fromUtf8(l) << QString::fromUtf8(panels)
                             << QString::fromUtf8(controls);
        };
        row("common_one", "common1txtpix", "2 513 Y G", "btn1>common_two btn2>common_two");
        row("common_two", "common2txt", "2 195 P G",
            "tap1btn>SHELL1/SHELL2 SHbtn>common_three SSbtn>SS13_one NONEbtn>common_six");
        row("common_three", "common3txt", "1 G", "oldboardbtn>common_five newboardbtn>common_four");
        row("common_four", "common4txt", "2 144 G G",
            "AGSbtn>AGS3_one AFSbtn>AFS1_one HLSbtn>HLS6_one SFSbtn>SFS9_one IGNbtn>AFS4_one "
            "one26btn>THERM11_one E01btn>THERM12_one");
        row("common_five", "common5txt", "1 G",
            "AGSbtn>AGS3_one AFSbtn>AFS1_one HLSbtn>HLS6_one SFSbtn>SFS9_one Nonebtn>AFS4_one TFbtn>THERM12_one");
        row("common_six", "common6txt", "2 440 G P", "one26btn>THERM11_one NONEbtn>ND5_one");
        row("SHELL1", "Shell1txt", "1 Y", "");
        row("SHELL2", "Shell2txt", "1 Y", "nextbtn>SHELL3");
        row("SHELL3", "Shell3txt", "1 Y", "");
        row("AFS1_one", "one1txt", "3 161 453 G Y G", "closedbtn>AFS1_two openbtn>AFS1_five nobtn>BLOW14_one");
        row("AFS1_two", "one2txt", "3 139 218 Y G B", "nobtn>AFS1_three");
        row("AFS1_three", "one3txt", "2 422 Y G", "yesbtn>AFS1_ten nobtn>AFS1_four");
        row("AFS1_four", "one4txt", "1 B", "");
        row("AFS1_five", "one5txt", "4 269 202 188 P Y P G",
            "yesbtn>AFS1_six nobtn>AFS1_seven tap1btn>Airtubeconnections");
        row("AFS1_six", "one6txt", "1 B", "");
        row("AFS1_seven", "one7txt", "3 138 558 Y Y G", "yesbtn>AFS1_eight nobtn>AFS1_nine");
        row("AFS1_eight", "one8txt", "1 B", "");
        row("AFS1_nine", "one9txt", "2 552 Y G", "yesbtn>AFS1_eleven nobtn>AFS1_twelve");
        row("AFS1_ten", "one10txt", "1 B", "");
        row("AFS1_eleven", "one11txt", "1 B", "tap1btn>heatexchangertable");
        row("AFS1_twelve", "one12txt", "1 B", "tap1btn>TH_pullblower1");
        row("AFS4_one", "four1txt", "3 139 540 G Y G", "nobtn>AFS4_two yes1btn>IGNIT16_one yes2btn>AFS4_six");
        row("AFS4_two", "four2txt", "3 86 190 Y Y P", "nextbtn>AFS4_three");
        row("AFS4_three", "four3txt", "4 258 102 327 P Y Y G", "openbtn>AFS4_four closedbtn>AFS4_five");
        row("AFS4_four", "four4txt", "2 310 Y B", "");
        row("AFS4_five", "four5txt", "1 B", "");
        row("AFS4_six", "four6txt", "1 B", "tap1btn>heatexchangertable");
        row("Airtubeconnections", "Airtubes", "1 Y", "");
        row("Bootup", "BootUPseq", "1 Y", "");
        row("TH_thermreg1", "TH3_4a", "1 Y", "nextbtn>TH_thermreg2");
        row("TH_thermreg2", "TH3_4b", "1 Y", "");
        row("TH_pullblower1", "THpb_a", "2 325 Y Y", "nextbtn>TH_pullblower2");
        row("TH_pullblower2", "THpb_b", "2 391 Y Y", "");
        row("Man_reassemble", "Reassemble", "1 Y", "");
    }

    void rowsFollowTheFamilyTables()
    {
        QFETCH(QString, page);
        QFETCH(QString, layer);
        QFETCH(QString, panels);
        QFETCH(QString, controls);
        const PageRow *r = guide->state().content.row(page);
        QVERIFY2(r, qPrintable(page));
        QCOMPARE(r->textlayer, layer);
        QStringList got{QString::number(r->n)};
        const qreal heights[3] = {r->t, r->u, r->v};
        for (int i = 0; i < r->n - 1; ++i)
            got << QString::number(heights[i]);
        for (int i = 0; i < r->n; ++i)
            got << r->tints[i];
        QCOMPARE(got.join(QLatin1Char(' ')), panels);
        QStringList pairs;
        for (const Route &c : r->controls)
            pairs << c.control + QLatin1Char('>') + c.targets.join(QLatin1Char('/'));
        QCOMPARE(pairs.join(QLatin1Char(' ')), controls);
    }

    void wiringVariantsOfTheEntryPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("once");
        QTest::addColumn<bool>("firstShow");
        QTest::addColumn<bool>("panelsEachShow");
        QTest::addColumn<bool>("textEachShow");
        QTest::newRow("common_one") << "common_one" << false << false << true << true;
        QTest::newRow("common_two") << "common_two" << false << false << true << false;
        QTest::newRow("common_three") << "common_three" << false << true << false << false;
        QTest::newRow("common_four") << "common_four" << true << false << true << false;
        QTest::newRow("common_five") << "common_five" << false << true << false << false;
        QTest::newRow("common_six") << "common_six" << false << false << true << false;
        QTest::newRow("SHELL2") << "SHELL2" << true << false << false << false;
        QTest::newRow("TH_thermreg1") << "TH_thermreg1" << true << false << false << false;
    }

    void wiringVariantsOfTheEntryPages()
    {
        QFETCH(QString, page);
        QFETCH(bool, once);
        QFETCH(bool, firstShow);
        QFETCH(bool, panelsEachShow);
        QFETCH(bool, textEachShow);
        const PageRow *r = guide->state().content.row(page);
        QVERIFY(r);
        QCOMPARE(r->wiringOnce, once);
        QCOMPARE(r->wiringFirstShow, firstShow);
        QCOMPARE(r->panelsEachShow, panelsEachShow);
        QCOMPARE(r->textEachShow, textEachShow);
    }

    // A run that never chose a line (the service procedure restarts at the
    // second question) gets the second line's sheets.
    void noLineChosenOpensTheSecondLinesSheets()
    {
        QVERIFY(heaterpick().isEmpty());
        run("open common_two\ntap tap1btn\nexpect page SHELL2");
    }

    void lineChoiceOutlivesThePages()
    {
        run("tap btn1\ntap btn2\nexpect page common_two");
        QCOMPARE(heaterpick(), common_one::secondLine);
        run("home\ntap btn1\ntap btn1");
        QCOMPARE(heaterpick(), common_one::firstLine);
        // Home discarded the pages; the choice is the class's, not a page's.
        run("home\nopen common_two\ntap tap1btn\nexpect page SHELL1");
    }

    void firstPagesCountAgainOnBack()
    {
        run("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn");
        QVERIFY2(usage.keys.isEmpty(), qPrintable(usage.keys.join(QLatin1Char(','))));
        run("tap AFSbtn\nexpect page AFS1_one");
        QCOMPARE(usage.keys, QStringList{QStringLiteral("AFS1_")});
        run("tap closedbtn\nexpect page AFS1_two");
        QCOMPARE(usage.keys.size(), 1);
        run("back\nexpect page AFS1_one");
        QCOMPARE(usage.keys, (QStringList{QStringLiteral("AFS1_"), QStringLiteral("AFS1_")}));
        run("back\ntap IGNbtn\nexpect page AFS4_one");
        QCOMPARE(usage.keys.last(), QStringLiteral("AFS4_"));
        // Pop-ups count nothing.
        usage.keys.clear();
        run("open Airtubeconnections\nopen TH_pullblower1\nopen Man_reassemble\nopen Boltseq");
        QVERIFY(usage.keys.isEmpty());
    }

    void heatExchangerChartLinks()
    {
        // The chart comes with the viewers; until then a stand-in page lets the
        // links be walked. A registered chart wins over the stand-in.
        if (!guide->state().registry.has(QStringLiteral("heatexchangertable")))
            guide->state().registry.add(QStringLiteral("heatexchangertable"),
                                        [](GuideState &) { return new Page(QStringLiteral("heatexchangertable")); });

        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        run("open AFS1_eleven\nexpect visible go2btn\ntap tap1btn\nexpect page heatexchangertable");
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        QVERIFY(host()->isShown(SHMAIN::Chrome::NavBar));
        host()->gobackto();
        run("expect page AFS1_eleven\nexpect visible go2btn\ntap tap1btn\nexpect page heatexchangertable");

        run("open AFS4_six\nexpect visible go2btn\ntap tap1btn\nexpect page heatexchangertable");
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        QVERIFY(!host()->isShown(SHMAIN::Chrome::NavBar));
        // What the chart does when it closes.
        host()->setShown(SHMAIN::Chrome::NavBar, true);
        host()->gobackto();
        run("expect page AFS4_six\nexpect visible go2btn\nexpect visible navbar\ntap tap1btn");
        run("expect page heatexchangertable");
    }

    void scrollPictureIsTheDrawingOnYellowInTheClip()
    {
        run("open Man_reassemble\nexpect page Man_reassemble\nexpect title \"\"");
        Man_reassemble *page = scroll();
        QVERIFY(page && page->hasPicture());
        QCOMPARE(page->pictureY(), 0.0);
        const QImage image = page->picture()->pixmap().toImage();
        QCOMPARE(image.size(), QSize(567, 1934));
        QCOMPARE(QColor(image.pixel(0, 0)), panelYellow);
        QCOMPARE(QColor(image.pixel(566, 1933)), panelYellow);
        int drawn = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                drawn += QColor(image.pixel(x, y)) != panelYellow;
        QVERIFY2(drawn > 1000, "the drawing was not copied into the picture");
        // Seen only inside the content area, between x 43 and 610.
        QCOMPARE(page->clip()->mapRectToScene(page->clip()->rect()), QRectF(43, 90, 567, 941));
        QVERIFY(page->clip()->flags() & QGraphicsItem::ItemClipsChildrenToShape);
        QCOMPARE(page->picture()->parentItem(), page->clip());
        QCOMPARE(page->picture()->x(), 0.0);
        QVERIFY(!page->textlayer->isVisible());
        QCOMPARE(Man_reassemble::upperLimit, -443.0);
    }

    // Pointer positions reach the scene through the view's pixels, so a
    // dragged position is only good to about a unit.
    static bool near(qreal a, qreal b) { return qAbs(a - b) <= 1.5; }

    void scrollRelease_data()
    {
        QTest::addColumn<int>("pressY"); // window units
        QTest::addColumn<int>("moveY");
        QTest::addColumn<qreal>("heldY"); // picture y while held
        QTest::addColumn<bool>("springs");
        QTest::addColumn<qreal>("target"); // what each tick moves a fifth of the way to
        QTest::addColumn<qreal>("restY");
        QTest::addColumn<int>("restRate");
        // Between the limit and 0 nothing moves, and the rate stays raised.
        QTest::newRow("within the drawing") << 600 << 400 << -200.0 << false << 0.0 << -200.0 << 50;
        // The top pulled below the top of the content area: back to 0.
        QTest::newRow("past the top") << 300 << 500 << 200.0 << true << 0.0 << 0.0 << 12;
        // Pulled up beyond the end: back to rest two units short of the limit.
        QTest::newRow("past the end") << 900 << 100 << -800.0 << true << Man_reassemble::upperLimit
                                      << Man_reassemble::upperLimit + 2 << 12;
    }

    void scrollRelease()
    {
        QFETCH(int, pressY);
        QFETCH(int, moveY);
        QFETCH(qreal, heldY);
        QFETCH(bool, springs);
        QFETCH(qreal, target);
        QFETCH(qreal, restY);
        QFETCH(int, restRate);
        run("open Man_reassemble");
        Man_reassemble *page = scroll();
        QVERIFY(page);
        QCOMPARE(rate(), 12);
        run(QStringLiteral("press 100 %1").arg(pressY));
        QCOMPARE(rate(), 50);
        run(QStringLiteral("move 100 %1\nmove 100 %2").arg((pressY + moveY) / 2).arg(moveY));
        const qreal held = page->pictureY();
        QVERIFY2(near(held, heldY), qPrintable(QString::number(held)));
        QCOMPARE(page->picture()->x(), 0.0);
        run(QStringLiteral("release 100 %1\ntick 1").arg(moveY));
        QCOMPARE(page->isSpringingBack(), springs);
        const qreal afterTick = springs ? held + (target - held) / 5 : held;
        QVERIFY(qAbs(page->pictureY() - afterTick) < 1e-9);
        QCOMPARE(rate(), 50);
        run("tick 60");
        QVERIFY(springs ? page->pictureY() == restY : page->pictureY() == held);
        QVERIFY(near(page->pictureY(), restY));
        QCOMPARE(rate(), restRate);
        QVERIFY(!page->isSpringingBack());
        // The next drag starts from where the drawing rests.
        const qreal rest = page->pictureY();
        run(QStringLiteral("press 100 500\nmove 100 450"));
        QVERIFY(near(page->pictureY(), rest - 50));
        run("release 100 450");
    }

    void springBackTakesAFifthEachTickUntilHalfAUnit()
    {
        run("open Man_reassemble\npress 100 300\nmove 100 400\nrelease 100 400");
        Man_reassemble *page = scroll();
        qreal expected = page->pictureY();
        QVERIFY(near(expected, 100));
        int ticks = 0;
        while (page->isSpringingBack() && ticks < 100) {
            run("tick 1");
            ++ticks;
            expected -= expected / 5;
            if (page->isSpringingBack())
                QVERIFY(qAbs(page->pictureY() - expected) < 1e-9);
        }
        QVERIFY(!page->isSpringingBack());
        QVERIFY2(expected < 0.5 && expected * 1.25 >= 0.5, "stopped at the first step within half a unit");
        QCOMPARE(page->pictureY(), 0.0);
        QCOMPARE(rate(), 12);
    }

    void pressDuringSpringBackTakesTheDrawing()
    {
        run("open Man_reassemble\npress 100 300\nmove 100 500\nrelease 100 500\ntick 2");
        Man_reassemble *page = scroll();
        const qreal at = page->pictureY();
        QVERIFY(at > 0 && page->isSpringingBack());
        run("press 100 500");
        QVERIFY(!page->isSpringingBack());
        run("tick 5");
        QCOMPARE(page->pictureY(), at);
        QCOMPARE(rate(), 50);
        run("move 100 480\nrelease 100 480\ntick 60");
        QCOMPARE(page->pictureY(), 0.0);
    }

    void leavingRemovesThePictureAndRestsTheRate()
    {
        run("open AFS1_twelve\nopen Man_reassemble\npress 100 600\nmove 100 400\nrelease 100 400");
        Man_reassemble *page = scroll();
        QCOMPARE(rate(), 50);
        run("open Bootup\nexpect page Bootup");
        QCOMPARE(rate(), 12);
        QVERIFY(!page->hasPicture());
        QCOMPARE(guide->clock()->handlerCount(), 0);
        // Shown again: a new picture, at the top.
        run("back\nexpect page Man_reassemble");
        QCOMPARE(scroll(), page);
        QVERIFY(page->hasPicture());
        QCOMPARE(page->pictureY(), 0.0);
        // Leaving while the drawing springs back stops the spring as well.
        run("press 100 300\nmove 100 500\nrelease 100 500\ntick 1\nback\nexpect page AFS1_twelve");
        QCOMPARE(rate(), 12);
        QCOMPARE(guide->clock()->handlerCount(), 0);
    }
};

QTEST_MAIN(TestTroubleshooting)
#include "tst_troubleshooting.moc"
