/*
 * Drives reading pages inside the running guide and checks that the field, the page's items and
 * the overlays stay in step. The harness starts a guide before each test row and stops it
 * afterwards; the script lines given to run() open pages, type, erase and tap, and the tests then
 * look at the current page and its field. The field is a widget over the stage while the page is
 * made of graphics items, so several tests compare two coordinate systems or check that both kinds
 * come and go together.
 */
#include "core/readingsetup.h"
#include "core/usagesink.h"
#include "guideharness.h"
#include "render/display.h"
#include "render/readingfield.h"
#include "render/stage.h"
#include "procedures/readingpage.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "shell/validation.h"

#include <QGraphicsObject>
#include <QSignalSpy>
#include <QtTest>

using namespace ardevo;

namespace {
// Stands in for the step index, which the host lays over the page.
class IndexStandIn : public QGraphicsObject {
public:
    // QGraphicsItem leaves both of these functions pure virtual. Nothing is painted because the
    // test looks at what the host hides and not at the index itself.
    QRectF boundingRect() const override { return QRectF(0, 0, 640, 941); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};
} // namespace

// QObject has to be the first base for moc. page() gives null when the current page is no reading
// page, and another object once the guide has moved on, so the tests fetch it again after a run()
// that navigates.
class TestReadingPages : public QObject, public GuideHarness {
    Q_OBJECT

    ReadingPage *page() const { return dynamic_cast<ReadingPage *>(guide->host()->current()); }

private slots:

    void init()
    {
        start();
        // Geometry, visibility and key events mean little until the window is up, so each test
        // waits for that first.
        QVERIFY(QTest::qWaitForWindowExposed(guide->stage()));
    }

    void cleanup() { stop(); }

    void familiesAreValid()
    {
        const QStringList problems =
            validateDocuments(guide->state(), {QStringLiteral("therm11.page"), QStringLiteral("therm12.page"),
                                               QStringLiteral("ignit16.page")});
        // Joined line by line, so a single failure reports the problems of all three documents.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void fieldSitsOnItsSlot_data()
    {
        // One row per reading setup, so a page added to the documents is tested without a change
        // here. The state is loaded separately because Qt Test calls this slot before init(), when
        // the guide for these rows is not running yet.
        QTest::addColumn<QString>("name");
        const auto state = Guide::packagedState();
        for (const ReadingSetup &s : state->content.model().readings)
            QTest::newRow(qPrintable(s.page)) << s.page;
    }

    // The field is the window's, at a fixed rectangle; the page's words must
    // put their field slot exactly under it, and nothing may cover the row.
    void fieldSitsOnItsSlot()
    {
        QFETCH(QString, name);
        run(QStringLiteral("open ") + name);
        ReadingPage *p = page();
        QVERIFY(p);
        // The misfit can have either sign, hence std::abs; the message prints it signed to show
        // the direction.
        QVERIFY2(std::abs(p->slotMisfit()) <= 1, qPrintable(QString::number(p->slotMisfit())));
        ReadingField *f = p->field();
        QVERIFY(f);
        QVERIFY(f->isVisible());
        QCOMPARE(f->text(), QString());
        QCOMPARE(f->textColor(), QColor(0, 0, 255));
        const QRectF r = p->rules().rect;
        Stage *stage = guide->stage();
        // The setup's rectangle is in stage units. Its corner goes through toWidget(), while its
        // size needs only the scale. Widget geometry is in whole pixels, so each value may be one
        // off.
        const QPointF at = stage->toWidget(r.topLeft());
        const QSizeF size = r.size() * stage->stageScale();
        const QRect g = f->geometry();
        QVERIFY2(
            qAbs(g.x() - at.x()) <= 1 && qAbs(g.y() - at.y()) <= 1 && qAbs(g.width() - size.width()) <= 1 &&
                qAbs(g.height() - size.height()) <= 1,
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        // The Enter control lies beside the field, inside the window.
        QGraphicsObject *enter = findNamed(p, QStringLiteral("enterbtn"));
        QVERIFY(enter);
        // Scene coordinates are the units of the setup's rectangle too, so these checks do not
        // depend on the window's size.
        const QRectF e = enter->sceneBoundingRect();
        QVERIFY(!e.intersects(r));
        QVERIFY(e.left() >= 0 && e.right() <= 640 && e.bottom() <= 1031);
    }

    void flaggedTextTurnsRedAndBlueAgain()
    {
        // "0." reads as 0, under this page's limit of 1, and turns red at two characters without
        // Enter. Erasing one leaves a single character, which clears the warning.
        run("open IGNIT16_four\ntype 0.");
        QCOMPARE(page()->field()->textColor(), ReadingField::red());
        run("erase 1");
        QCOMPARE(page()->field()->textColor(), ReadingField::blue());
        // This page judges at Enter: 59 is under its lowest value, 60, and the accepted 61 stays
        // red until it is entered.
        run("open THERM11_two\ntype 59\ntap enterbtn");
        QCOMPARE(page()->field()->textColor(), ReadingField::red());
        run("erase 2\ntype 61");
        QCOMPARE(page()->field()->textColor(), ReadingField::red()); // until the next Enter
        run("tap enterbtn");
        QCOMPARE(page()->field()->textColor(), ReadingField::blue());
        // Judged at the third character: -.4 lies outside -.3 to -.1, and replacing the 4 by a 2
        // gives -.2, which lies inside.
        run("open IGNIT16_twentynine\ntype -.4");
        QCOMPARE(page()->field()->textColor(), ReadingField::red());
        run("erase 1\ntype 2");
        QCOMPARE(page()->field()->textColor(), ReadingField::blue());
    }

    void fieldIsReleasedWhenThePageLeaves()
    {
        run("open IGNIT16_fourteen");
        // A QPointer turns null when its object is destroyed, so it can show that the old field is
        // really gone and not just hidden.
        QPointer<ReadingField> first = page()->field();
        QVERIFY(first);
        // 99 lies within 60 to 120, so Enter accepts it and the guide moves on.
        run("type 99\ntap enterbtn\nexpect page IGNIT16_twentyfive");
        // Carries out pending deleteLater() calls at once; otherwise they wait for the event loop
        // and an old field could still exist at the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        run("back");
        QVERIFY(page()->field());
        QCOMPARE(page()->field()->text(), QString());
        run("home");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(guide->stage()->findChildren<ReadingField *>().size(), 0);
    }

    void overlaysStackInTheOrderAdded()
    {
        // -.4 is flagged and brings the first overlay. Erasing one and typing 2 gives -.2, which
        // is accepted and brings the second. The last 0 is refused because three characters are
        // already there, so the later "erase 3" empties the field exactly.
        run("open IGNIT16_twentynine\ntype -.4\ntap enterbtn\nerase 1\ntype 2\ntap enterbtn\ntype 0\n");
        Page *p = guide->host()->current();
        QGraphicsObject *flagged = findNamed(p, QStringLiteral("IGNIT16_twentynineb"));
        QGraphicsObject *accepted = findNamed(p, QStringLiteral("IGNIT16_twentyninec"));
        QVERIFY(flagged && accepted);
        QCOMPARE(flagged->parentItem(), p);
        QVERIFY(accepted->zValue() > flagged->zValue());
        // A third Enter puts a third overlay over both.
        run("erase 3\ntype -.9\ntap enterbtn");
        // Two overlays now share one name and findNamed() returns a single item, so the children
        // are walked to count them and find the highest.
        qreal top = 0;
        int flaggedCount = 0;
        for (QGraphicsItem *c : p->childItems()) {
            if (auto *o = c->toGraphicsObject();
                o && o->objectName() == QLatin1String("IGNIT16_twentynineb")) {
                ++flaggedCount;
                top = qMax(top, o->zValue());
            }
        }
        QCOMPARE(flaggedCount, 2);
        QVERIFY(top > accepted->zValue());
        // Enter stays reachable above every overlay's card.
        QGraphicsObject *enter = findNamed(p, QStringLiteral("enterbtn"));
        // childrenBoundingRect() covers an item's contents and not its own bounds, so an overlay
        // may span the page as long as nothing in it lies over Enter. Enter's rectangle is mapped
        // into each item's coordinates first.
        for (QGraphicsItem *c : p->childItems())
            if (c->zValue() >= 10)
                QVERIFY(
                    !c->childrenBoundingRect().intersects(enter->mapRectToItem(c, enter->boundingRect())));
        QCOMPARE(guide->navigator()->counter(), 2);
    }

    void fieldHidesUnderTheStepIndex()
    {
        IndexStandIn *index = new IndexStandIn;
        guide->host()->setStepIndex(index);
        run("open THERM12_two\ntype 88");
        ReadingField *f = page()->field();
        QVERIFY(f->isVisible());
        guide->host()->gotopage();
        // A widget lies above the whole scene, so no graphics item can cover it: the host has to
        // hide the field itself and bring it back with its text.
        QVERIFY(!f->isVisible());
        QVERIFY(!page()->Stext()->isVisible());
        guide->host()->closeIndex();
        QVERIFY(f->isVisible());
        QCOMPARE(f->text(), QStringLiteral("88"));
        // The host has to let go of the index before it is deleted, or it would keep a dangling
        // pointer.
        guide->host()->setStepIndex(nullptr);
        delete index;
    }

    // Real key events, as a keyboard sends them, through the reading field:
    // the key code each one carries and the judged length the first key sets.
    void firstKeyFromRealKeys_data()
    {
        // Only a first zero from the keypad sets the length to 3. The other first keys set 2, even
        // those that leave the field empty, such as the refused letter and the backspace.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::newRow("main zero") << int(Qt::Key_0) << false << 48 << "0" << 2;
        QTest::newRow("keypad zero") << int(Qt::Key_0) << true << 96 << "0" << 3;
        QTest::newRow("main five") << int(Qt::Key_5) << false << 53 << "5" << 2;
        QTest::newRow("keypad five") << int(Qt::Key_5) << true << 101 << "5" << 2;
        QTest::newRow("main point") << int(Qt::Key_Period) << false << 190 << "." << 2;
        QTest::newRow("keypad point") << int(Qt::Key_Period) << true << 110 << "." << 2;
        QTest::newRow("space") << int(Qt::Key_Space) << false << 32 << " " << 2;
        QTest::newRow("refused letter") << int(Qt::Key_A) << false << 65 << "" << 2;
        QTest::newRow("backspace on empty") << int(Qt::Key_Backspace) << false << 8 << "" << 2;
    }

    void firstKeyFromRealKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, limit);
        run("open IGNIT16_four");
        ReadingField *f = page()->field();
        QVERIFY(f);
        QSignalSpy released(f, &ReadingField::keyReleased);
        // Zero means that no key has decided the length yet.
        QCOMPARE(page()->numCharLimit(), 0);
        // Both zeros are Qt::Key_0; the keypad modifier alone makes the difference between code 48
        // and code 96.
        QTest::keyClick(f, Qt::Key(key), keypad ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(released.count(), 1);
        QCOMPARE(released.at(0).at(0).toInt(), code);
        QCOMPARE(f->text(), text);
        QCOMPARE(page()->numCharLimit(), limit);
    }

    void fieldFollowsTheWindow()
    {
        run("open IGNIT16_eleven");
        // Half the size: the field's rectangle (308, 243, 145 x 60) halves too.
        guide->stage()->resize(320, 548);
        QTRY_VERIFY(qAbs(guide->stage()->stageScale() - 0.5) < 0.01);
        const QRect g = page()->field()->geometry();
        // At half scale the corner falls on 154, 121.5 and the width is 72.5, so one pixel is
        // allowed for rounding.
        const QPointF at = guide->stage()->toWidget(QPointF(308, 243));
        QVERIFY2(qAbs(g.x() - at.x()) <= 1 && qAbs(g.y() - at.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(g.x()).arg(g.y())));
        QVERIFY(qAbs(g.width() - 72.5) <= 1 && qAbs(g.height() - 30) <= 1);
    }
};

QTEST_MAIN(TestReadingPages)
#include "tst_readingpages.moc"
