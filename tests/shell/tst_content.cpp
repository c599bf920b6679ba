#include "app/guide.h"
#include "render/control.h"
#include "render/display.h"
#include "shell/contentchecks.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/panelstack.h"
#include "shell/steppage.h"
#include "shell/textlayer.h"
#include "shell/validation.h"

#include "render/scheme.h"

#include <QGraphicsRectItem>
#include <QtTest>

using namespace ardevo;

Q_DECLARE_METATYPE(ardevo::Scheme)

class TestContent : public QObject {
    Q_OBJECT

    std::unique_ptr<GuideState> state;

private slots:
    // Runs once before all tests, so that whatever lays out text does so with the guide's fonts
    // registered.
    void initTestCase() { Guide::registerFonts(); }
    // Qt calls this before every test function and again before every data row, so each row of
    // validationFindsFaults() starts without the documents added by earlier rows.
    void init() { state = Guide::packagedState(); }
    void cleanup() { state.reset(); }

    // Each row lists the given heights, the expected tops and the height left for the last panel.
    // Panels are 11 apart and fill 941 in total: with heights 154, 277 and 113 the tops are 0,
    // 165, 453 and 577, which leaves 941 - 577 = 364.
    void panelGeometry_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<qreal>>("heights"); // t, u, v
        QTest::addColumn<QList<qreal>>("tops");
        QTest::addColumn<qreal>("lastHeight");
        // The three heights are deliberately not zero: a single panel must still take the full
        // 941.
        QTest::newRow("one panel ignores t u v")
            << 1 << QList<qreal>{389, 266, 264} << QList<qreal>{0} << 941.0;
        QTest::newRow("two, t 513") << 2 << QList<qreal>{513, 0, 0} << QList<qreal>{0, 524} << 417.0;
        QTest::newRow("three") << 3 << QList<qreal>{161, 453, 0} << QList<qreal>{0, 172, 636} << 305.0;
        QTest::newRow("four, 154 277 113")
            << 4 << QList<qreal>{154, 277, 113} << QList<qreal>{0, 165, 453, 577} << 364.0;
    }

    void panelGeometry()
    {
        QFETCH(int, n);
        QFETCH(QList<qreal>, heights);
        QFETCH(QList<qreal>, tops);
        QFETCH(qreal, lastHeight);
        ClassB2 stack(n, {heights[0], heights[1], heights[2]}, {"G", "Y", "P", "B"});
        QCOMPARE(stack.childItems().size(), n);
        for (int i = 1; i <= n; ++i) {
            QCOMPARE(stack.panelRect(i).top(), tops[i - 1]);
            QCOMPARE(stack.box(i)->boundingRect().width(), 640.0);
        }
        QCOMPARE(stack.panelRect(n).height(), lastHeight);
        QCOMPARE(stack.panelRect(n).bottom(), 941.0);
        for (int i = 1; i < n; ++i)
            QCOMPARE(stack.panelRect(i).height(), heights[i - 1]);
    }

    void tints_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QColor>("color");
        // QColor built from a single RGB number is opaque, so these rows also fix the alpha at
        // full.
        QTest::newRow("G") << "G" << 2 << QColor(0xB0D68F);
        QTest::newRow("B") << "B" << 1 << QColor(0x6CA4D8);
        QTest::newRow("Y") << "Y" << 3 << QColor(0xEFE8C7);
        QTest::newRow("P") << "P" << 4 << QColor(0xE5DBF5);
        // N depends on the panel number: fully transparent on panel 1, the art colour on panel 2.
        // An unknown letter falls back to the art colour even on panel 1.
        QTest::newRow("N on panel 1") << "N" << 1 << QColor(0, 0, 0, 0);
        QTest::newRow("N elsewhere keeps the art") << "N" << 2 << COLORTEMPLATE::artColor();
        QTest::newRow("unknown letter") << "Q" << 1 << COLORTEMPLATE::artColor();
    }

    void tints()
    {
        QFETCH(QString, code);
        QFETCH(int, panel);
        QFETCH(QColor, color);
        QCOMPARE(COLORTEMPLATE::colorFor(code, panel), color);
    }

    // Every page in every scheme: in the sun, words and control outlines
    // at 7:1 from the pixels; with large words, every band holds its words.
    void packagedContentIsValid_data()
    {
        QTest::addColumn<Scheme>("scheme");
        QTest::newRow("normal") << Scheme{};
        QTest::newRow("sun") << Scheme{Scheme::Colours::Sun, Scheme::TextSize::Normal, false};
        QTest::newRow("large") << Scheme{Scheme::Colours::Normal, Scheme::TextSize::Large, false};
        QTest::newRow("sun, large") << Scheme{Scheme::Colours::Sun, Scheme::TextSize::Large, false};
    }

    void packagedContentIsValid()
    {
        QFETCH(Scheme, scheme);
        const UsingScheme using_(scheme);
        const QStringList problems = validateContent(*state);
        // The failure message is cut short; the log keeps every problem.
        for (const QString &p : problems)
            qWarning().noquote() << p;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(state->content.documents().contains(QStringLiteral("about.page")));
    }

    void rowsParseAsTheTablesWriteThem()
    {
        const PageRow *row = state->content.row(QStringLiteral("About2"));
        QVERIFY(row);
        QCOMPARE(row->panels, 4);
        QCOMPARE(row->heights, (std::array<qreal, 3>{194, 353, 145}));
        QCOMPARE(row->tints[3], QStringLiteral("B"));
        QCOMPARE(row->targetOf(QStringLiteral("nextbtn")), QStringLiteral("About3"));
        QVERIFY(row->wiringOnce && row->hasClass);
    }

    // Each row gives a small document and a fragment of the expected problem; an empty fragment
    // means the document must pass. The row name becomes the document's file name, so renaming a
    // row whose fragment starts with that name breaks it.
    void validationFindsFaults_data()
    {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("problem");
        QTest::newRow("unknown target") << "page V1_one | v1txt | 1 · — · G | nextbtn → V1_nowhere\ntext "
                                           "v1txt\nbuttons nextbtn=Siguiente\n"
                                        << "which no page provides";
        QTest::newRow("unreachable page") << "page V2_one | v2atxt | 1 · — · G |\npage V2_two | v2btxt | 1 · "
                                             "— · G |\ntext v2atxt\np Uno\ntext v2btxt\np Dos\n"
                                          << "cannot be reached";
        // The target page exists here, so the fault lies only in the text, which never creates
        // yesbtn.
        QTest::newRow("control missing from the words")
            << "page V3_one | v3txt | 1 · — · G | yesbtn → V3_two\npage V3_two | v3btxt | 1 · — · G |\ntext "
               "v3txt\np Sin botón\ntext v3btxt\np Fin\n"
            << "named child yesbtn is missing";
        QTest::newRow("words that overflow the band")
            << ("page V4_one | v4txt | 2 · 100 · G Y |\ntext v4txt\nband 1\n" +
                QString("p Una línea más de texto que no cabe.\n").repeated(6))
            << "words do not fit";
        // A first panel of 960 already exceeds the full height of 941.
        QTest::newRow("panel heights too large") << "page V5_one | v5txt | 2 · 960 · G Y |\ntext v5txt\np x\n"
                                                 << "no room for the last panel";
        QTest::newRow("wrong number of tints")
            << "page V6_one | v6txt | 3 · 100, 100 · G Y |\ntext v6txt\np x\n"
            << "3 panels need 3 tints";
        QTest::newRow("unknown line") << "page V7_one | v7txt | 1 · — · G |\ntext v7txt\nparagraph x\n"
                                      << "unknown line";
        QTest::newRow("unknown usage key")
            << "counted V9_one | V9_\npage V9_one | v9txt | 1 · — · G |\ntext v9txt\np x\n"
            << "V9_one is counted under V9_, which is not one of the usage sections";
        // Together with the next row this fixes both sides of a later declaration: it excuses a
        // target that has no page yet, and becomes a problem once that page exists.
        QTest::newRow("later page that exists") << "later V10_two\npage V10_one | v10txt | 1 · — · G | "
                                                   "nextbtn → V10_two\npage V10_two | v10txt | 1 · — · G |\n"
                                                   "text v10txt\nbuttons nextbtn=Siguiente\n"
                                                << ":1: V10_two is declared later but exists now";
        QTest::newRow("later page declared") << "later V11_two\npage V11_one | v11txt | 1 · — · G | nextbtn "
                                                "→ V11_two\ntext v11txt\nbuttons nextbtn=Siguiente\n"
                                             << "";
        QTest::newRow("Enter leads nowhere")
            << "page V12_one | v12txt | 1 · — · G |\nreading V12_one\nfield 300 300 145 60\nallowed "
               "0-9\nrange 1 9\n"
               "flagged show V12_one\naccepted show V12_nowhere\ntext v12txt\nfield slot 145 60\n"
            << "Enter leads to V12_nowhere, which no page provides";
        QTest::newRow("reading line that does not read")
            << "page V13_one | v13txt | 1 · — · G |\nreading V13_one\nfield 300 300 145 60\nenter sometimes\n"
               "text v13txt\nfield slot 145 60\n"
            << "reading line that does not read.page:4: enter does not read right";
        QTest::newRow("reading without a page row") << "page V14_one | v14txt | 1 · — · G |\nreading "
                                                       "V14_two\nfield 300 300 145 60\ntext v14txt\np x\n"
                                                    << "reading V14_two has no page row";
        QTest::newRow("overlay without a page row")
            << "page V18_one | v18txt | 1 · — · G |\nreading V18_one\nfield 300 300 145 60\nrange 1 9\n"
               "flagged overlay V18_card\naccepted show V18_one\ntext v18txt\nfield slot 145 60\n"
            << "overlay V18_card has no page row";
        QTest::newRow("two titles for one family") << "navtitle V15__ | Uno\nnavtitle V15__ | Dos\npage "
                                                      "V15__one | v15txt | 1 · — · G |\ntext v15txt\np x\n"
                                                   << ":2: navtitle V15__ already reads";
        // The picture stands on the fourth line of the document, and line numbers count from 1,
        // hence page:4.
        QTest::newRow("errors keep their file and line")
            << "page V16_one | v16txt | 1 · — · G |\ntext v16txt\np x\npicture pic_airtubes\n"
            << "errors keep their file and line.page:4: picture needs 2 values";
        QTest::newRow("a control without a target")
            << "page V17_one | v17txt | 1 · — · G | nextbtn →\ntext v17txt\np x\n"
            << "a control without a target.page:1: a control must read name → target";
        // Text that no page row uses is accepted, as the empty fragment shows.
        QTest::newRow("words without a page row")
            << "page V8_one | v8txt | 1 · — · G |\ntext v8txt\np Hola\ntext v8other\np Nadie\n"
            << "";
    }

    void validationFindsFaults()
    {
        QFETCH(QString, doc);
        QFETCH(QString, problem);
        // The name ties the steps together: the document is added under it, validated by it, and
        // reported with it in messages.
        const QString name = QStringLiteral("%1.page").arg(QTest::currentDataTag());
        state->addDocument(doc, name);
        const QStringList problems = validateDocuments(*state, {name});
        if (problem.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
            return;
        }
        // Looks for the fragment anywhere in the joined list, so further problems in the same
        // document do not fail the row.
        QVERIFY2(problems.join('\n').contains(problem), qPrintable(problems.join('\n')));
    }

    // The same words pass in one scheme and fail in another: the checks
    // read the page as that scheme draws it.
    void validationReadsTheScheme_data()
    {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<QString>("problem");
        // A pop-up lies over the page and does not scroll with it: with large
        // words it must still fit the screen.
        const QString tallCard = "page W1_one | w1txt | 1 · — · G |\ntext w1txt\np Arriba.\npopup w1card\nclose "
                                 "w1x\n" +
                                 QString("p Paso corto.\n").repeated(17) + "end\n";
        QTest::newRow("a tall pop-up, normal") << tallCard << Scheme{} << "";
        QTest::newRow("a tall pop-up, large")
            << tallCard << Scheme{Scheme::Colours::Normal, Scheme::TextSize::Large, false}
            << "runs past the screen";
        // A band of words far taller than the screen: large words scroll the
        // page, and every band still holds what it says.
        QTest::newRow("more than a screen, large")
            << ("page W2_one | w2txt | 2 · 300 · G Y |\ntext w2txt\nband 1\n" +
                QString("p Una línea de texto que ocupa su lugar.\n").repeated(6) + "band 2\n" +
                QString("p Otra línea que necesita su propio lugar.\n").repeated(14))
            << Scheme{Scheme::Colours::Normal, Scheme::TextSize::Large, false} << "";
    }

    void validationReadsTheScheme()
    {
        QFETCH(QString, doc);
        QFETCH(Scheme, scheme);
        QFETCH(QString, problem);
        const UsingScheme using_(scheme);
        const QString name = QStringLiteral("%1.page").arg(QTest::currentDataTag()).replace(' ', '_');
        state->addDocument(doc, name);
        const QStringList problems = validateDocuments(*state, {name});
        if (problem.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        else
            QVERIFY2(problems.join('\n').contains(problem), qPrintable(problems.join('\n')));
    }

    // In the sun a control must stand out from its ground by its edge or its body.
    void sunControlsStandOut_data()
    {
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("fails");
        QTest::newRow("a plain button on white") << QColor(Qt::white) << false;
        QTest::newRow("a plain button on black") << QColor(Qt::black) << false;
        // Mid grey lies 5:1 from white and 4:1 from black: neither is 7:1.
        QTest::newRow("a plain button on grey") << QColor(0x76, 0x76, 0x76) << true;
    }

    void sunControlsStandOut()
    {
        QFETCH(QColor, ground);
        QFETCH(bool, fails);
        const UsingScheme using_(Scheme{Scheme::Colours::Sun, Scheme::TextSize::Normal, false});
        QGraphicsRectItem root(0, 0, 640, 941);
        root.setBrush(ground);
        root.setPen(Qt::NoPen);
        auto *button = new Button(QStringLiteral("okbtn"), QString(), QSizeF(200, 92), Button::Style::Plain, &root);
        button->setPos(100, 100);
        const QStringList problems = checkLegibility(&root, {QRectF(0, 0, 640, 941)}, QStringLiteral("fixture"));
        QCOMPARE(problems.join('\n').contains(QLatin1String("stands out")), fails);
    }

    void textLayerNamesItsChildren()
    {
        const PageRow *row = state->content.row(QStringLiteral("About2"));
        // The page is local and is destroyed when the test returns, before cleanup() drops the
        // state it was built from.
        std::unique_ptr<StepPage> page(new StepPage(*state, *row));
        for (const char *child :
             {"nextbtn", "yesbtn", "nobtn", "popup", "xout", "tap1btn", "popup2", "xout2"})
            QVERIFY2(findNamed(page.get(), QString::fromLatin1(child)), child);
        // popup2 lies inside popup, so closing popup hides both.
        QCOMPARE(findNamed(page.get(), QStringLiteral("popup/popup2"))->objectName(),
                 QStringLiteral("popup2"));
        auto *next = qobject_cast<Button *>(findNamed(page.get(), QStringLiteral("nextbtn")));
        // The Next button must be at least 88 high.
        QVERIFY(next->boundingRect().height() >= 88);
    }
};

// Supplies main(), which creates the application object before running the tests. The moc include
// after it is needed because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestContent)
#include "tst_content.moc"
