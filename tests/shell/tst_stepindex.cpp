#include "guideharness.h"
#include "render/display.h"
#include "render/readingfield.h"
#include "shell/guidestate.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "shell/stepindex.h"

#include <QLineEdit>
#include <QtTest>

using namespace ardevo;

// The step index, driven as a technician drives it: the go-to button, a
// family, a step, the close control, back and home.
class TestStepIndex : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    StepIndex *index() const { return guide->stepIndex(); }
    FamilyEntry *entry(const QString &family) const
    {
        return qobject_cast<FamilyEntry *>(findNamed(index()->lbtnHolder(), family));
    }
    QStringList placedSteps() const
    {
        QStringList out;
        for (QGraphicsItem *child : index()->rbtnHolder()->childItems())
            if (QGraphicsObject *obj = child->toGraphicsObject())
                out << obj->objectName();
        return out;
    }
    int qOf(const QString &family) const
    {
        for (const IndexEntry &f : index()->families())
            if (family == f.family)
                return f.steps;
        return -1;
    }
    // A step of the heater as the entry questions reach it: six pages in the history.
    void onAfs1One()
    {
        run("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\nexpect page AFS1_one");
    }

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    // The documents' index lines give the list, in the order of the
    // families' numbers whichever document holds them.
    void listsTheFamiliesInTheOrderOfTheirNumbers()
    {
        QStringList listed;
        for (const IndexEntry &f : index()->families())
            listed << QStringLiteral("%1 %2").arg(f.family).arg(f.steps);
        QCOMPARE(listed, QStringList({"AFS1 12", "AGS2 8", "AGS3 9", "AFS4 6", "ND5 21", "HLS6 7", "HLS7 7",
                                      "SFS9 20", "SFS10 9", "THERM11 4", "THERM12 3", "SS13 12", "BLOW14 25",
                                      "IGNIT16 16"}));
        for (const IndexEntry &f : index()->families()) {
            FamilyEntry *e = entry(f.family);
            QVERIFY2(e, qPrintable(f.family));
            // Named by what it says large; the words beside it are its description.
            QCOMPARE(e->accessibleName(), f.family);
            QCOMPARE(e->accessibleDescription(), f.subtitle);
        }
    }

    void columns_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("twenty-five steps") << "BLOW14";
        QTest::newRow("twenty-one") << "ND5";
        QTest::newRow("twenty") << "SFS9";
        QTest::newRow("sixteen") << "IGNIT16";
        QTest::newRow("twelve, one column") << "AFS1";
        QTest::newRow("three") << "THERM12";
    }

    // Steps 1 to 13 stand at x 460, 14 on at x 550, each column from y 45
    // in steps of 60, in the holder's own units; nothing beyond the count.
    void columns()
    {
        QFETCH(QString, family);
        onAfs1One();
        run("goto\ntap " + family);
        const int q = qOf(family);
        const QStringList placed = placedSteps();
        QCOMPARE(placed.size(), q);
        for (int k = 1; k <= 25; ++k) {
            const QString word = StepIndex::stepWords()[k - 1];
            QCOMPARE(placed.contains(word), k <= q);
            if (k > q)
                continue;
            const QPointF at = findNamed(index()->rbtnHolder(), word)->pos();
            const QPointF want = k <= 13 ? QPointF(460, 45 + 60 * (k - 1)) : QPointF(550, 45 + 60 * (k - 14));
            QVERIFY2(at == want, qPrintable(QStringLiteral("%1 at %2,%3").arg(word).arg(at.x()).arg(at.y())));
        }
    }

    void aNewFamilyReplacesTheColumn()
    {
        onAfs1One();
        run("goto\ntap THERM12\ntap SFS9");
        QCOMPARE(placedSteps().size(), 20);
        run("tap THERM12");
        QCOMPARE(placedSteps(),
                 (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
        run("expect absent four\nexpect page AFS1_one");
    }

    // Every listed step that has a page opens it and closes the index; every
    // other does nothing at all. Walked for all fourteen families, so a
    // family that lands later is covered by the same test.
    void everyListedStepOpensOrDoesNothing()
    {
        const PageRegistry &registry = guide->state().registry;
        int opened = 0;
        for (const IndexEntry &f : index()->families()) {
            const QString family = f.family;
            for (int k = 1; k <= f.steps; ++k) {
                const QString word = StepIndex::stepWords()[k - 1];
                const QString name = family + QLatin1Char('_') + word;
                run("home\ntap btn1\nopen AFS1_five\ngoto\ntap " + family);
                const int before = guide->navigator()->counter();
                auto *button = qobject_cast<StepButton *>(findNamed(index()->rbtnHolder(), word));
                QVERIFY(button);
                QCOMPARE(button->isHole(), !registry.has(name));
                run("tap " + word);
                if (registry.has(name)) {
                    ++opened;
                    QVERIFY2(host()->current()->name() == name, qPrintable(name));
                    QVERIFY(!host()->isIndexOpen());
                    QCOMPARE(guide->navigator()->counter(), before + 1);
                } else {
                    QVERIFY2(host()->current()->name() == QLatin1String("AFS1_five"), qPrintable(name));
                    QVERIFY(host()->isIndexOpen());
                    QCOMPARE(guide->navigator()->counter(), before);
                }
            }
        }
        // The families of this build all have pages to open.
        QVERIFY(opened >= 12 + 6 + 4 + 3 + 16 + 21 + 11 + 21);
    }

    void holesDoNothing_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("step");
        QTest::newRow("AGS2 one") << "AGS2"
                                  << "one";
        QTest::newRow("HLS7 one") << "HLS7"
                                  << "one";
        QTest::newRow("SS13 five") << "SS13"
                                   << "five";
        QTest::newRow("BLOW14 three") << "BLOW14"
                                      << "three";
        QTest::newRow("BLOW14 sixteen") << "BLOW14"
                                        << "sixteen";
        QTest::newRow("BLOW14 eighteen") << "BLOW14"
                                         << "eighteen";
        QTest::newRow("BLOW14 twentyfive") << "BLOW14"
                                           << "twentyfive";
    }

    void holesDoNothing()
    {
        QFETCH(QString, family);
        QFETCH(QString, step);
        onAfs1One();
        run("goto\ntap " + family + "\ntap " + step);
        run("expect page AFS1_one\nexpect visible xout\nexpect counter 6\nexpect hidden backbutton");
        // Still the index: another step of the family opens as usual.
        if (family == QLatin1String("BLOW14"))
            run("tap two\nexpect page BLOW14_two\nexpect counter 7\nexpect absent xout");
    }

    void familyAndHighlightPersistAcrossOpenings()
    {
        onAfs1One();
        run("goto\ntap BLOW14\ntap xout");
        run("goto");
        QCOMPARE(index()->chosenFamily(), QStringLiteral("BLOW14"));
        QCOMPARE(entry(QStringLiteral("BLOW14"))->fill(), StepIndex::highlight);
        QCOMPARE(placedSteps().size(), 25);
        run("tap THERM12");
        QCOMPARE(entry(QStringLiteral("THERM12"))->fill(), QColor(0xFF, 0x00, 0x00));
        QCOMPARE(entry(QStringLiteral("BLOW14"))->fill(), QColor(0xFF, 0xFF, 0xFF));
        // Home takes the index away; the one index keeps its choice for the next run through.
        run("home\nexpect absent xout\ntap btn1\ngoto");
        QCOMPARE(index()->chosenFamily(), QStringLiteral("THERM12"));
        QCOMPARE(entry(QStringLiteral("THERM12"))->fill(), StepIndex::highlight);
        QCOMPARE(entry(QStringLiteral("BLOW14"))->fill(), StepIndex::unhighlight);
        QCOMPARE(placedSteps().size(), 3);
        run("tap one\nexpect page THERM12_one\nexpect title Termistor");
    }

    void jumpTitlesAndCountsTheNewPage()
    {
        run("tap btn1\ntap btn1\ngoto\ntap AFS1\ntap one");
        run("expect page AFS1_one\nexpect title Interruptor de\\nFlujo de Aire\nexpect visible backbutton");
        QCOMPARE(usage.keys, QStringList{QStringLiteral("AFS1_")});
        run("goto\ntap BLOW14\ntap twentyfour\nexpect page BLOW14_twentyfour\nexpect title Ventilador");
        run("goto\ntap ND5\ntap twentyone\nexpect page ND5_twentyone\nexpect title \"\"");
        QCOMPARE(usage.keys.size(), 1);
    }

    void backAfterAJumpReturnsToThePageBelow()
    {
        onAfs1One();
        run("goto\nexpect hidden backbutton\ntap AFS4\ntap three\nexpect page AFS4_three");
        run("expect visible backbutton\nback\nexpect page AFS1_one\nexpect title Interruptor de\\nFlujo de "
            "Aire");
        run("expect absent xout");
    }

    void closingRestoresTheBackButtonByTheHistory_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<bool>("backShown");
        QTest::newRow("two pages: common_one") << "tap btn1" << false;
        QTest::newRow("three pages: common_two") << "tap btn1\ntap btn1" << true;
        QTest::newRow("six pages") << "tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn" << true;
    }

    void closingRestoresTheBackButtonByTheHistory()
    {
        QFETCH(QString, walk);
        QFETCH(bool, backShown);
        run(walk);
        run("goto\nexpect hidden backbutton\ntap xout\nexpect absent xout");
        run(backShown ? "expect visible backbutton" : "expect hidden backbutton");
    }

    void readingFieldHidesUnderTheIndexAndComesBackWithItsText()
    {
        run("tap btn1\ntap btn1\nopen THERM11_two\ntype 75");
        ReadingField *field = host()->readingField();
        QVERIFY(field && field->isVisible());
        run("goto");
        QVERIFY(!field->isVisible());
        // Choosing a family keeps it hidden; only closing brings it back.
        run("tap SS13");
        QVERIFY(!field->isVisible());
        run("tap xout");
        QVERIFY(field->isVisible());
        QCOMPARE(field->text(), QStringLiteral("75"));
        // A jump leaves the reading page, which releases its field.
        run("goto\ntap SS13\ntap one\nexpect page SS13_one");
        QVERIFY(!host()->readingField());
        run("back\nexpect page THERM11_two");
        QVERIFY(host()->readingField() && host()->readingField()->isVisible());
        QVERIFY(host()->readingField()->text().isEmpty());
    }

    // Where the index has no control of its own, a tap stops on its ground:
    // the page's answer beneath (Cerrado on AFS1_one) is not reached.
    void tapsOnTheGroundDoNotReachThePage()
    {
        onAfs1One();
        run("goto\npress 448 970\nrelease 448 970\nexpect page AFS1_one\nexpect visible xout");
        run("tap xout\npress 320 970\nrelease 320 970\nexpect page AFS1_two");
    }
};

QTEST_MAIN(TestStepIndex)
#include "tst_stepindex.moc"
