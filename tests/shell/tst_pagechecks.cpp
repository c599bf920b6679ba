/*
 * Feeds the content checks small made-up pages, drawings, text layers and glossary text, and
 * compares what they report with the words each case expects. Tests that work on documents add one
 * to a shared guide state and then validate that document by name, in that order. The state is
 * made afresh before every test function and data row, so pages of one row never reach the next.
 * Other tests call a check directly on a graphics scene, an SVG or a parsed rule set. The last
 * kind of input is real: a script draws the frames of the how-to videos and the same drawing
 * checks read them.
 */
#include "app/guide.h"
#include "core/factchecks.h"
#include "render/label.h"
#include "shell/contentchecks.h"
#include "shell/guidestate.h"
#include "shell/panelstack.h"
#include "shell/textlayer.h"
#include "shell/validation.h"

#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace ardevo;

// The checks of what a technician reads: each one shown catching the fault
// it is there for, and letting the sound form through.
class TestPageChecks : public QObject {
    Q_OBJECT

    std::unique_ptr<GuideState> state;

    // Adds the document under a name made from the row's tag and validates that name alone, so the
    // packaged pages add nothing to the result. It relies on currentDataTag(), so it serves
    // data-driven tests.
    QStringList problemsOf(const QString &doc)
    {
        const QString name = QStringLiteral("%1.page").arg(QTest::currentDataTag());
        state->addDocument(doc, name);
        return validateDocuments(*state, {name});
    }

    // No problem when none is expected, else one that says `problem`.
    static bool expected(const QStringList &problems, const QString &problem)
    {
        // An empty expectation is the strict case: a single problem of any kind fails the row. A
        // non-empty one is a substring search over the joined list, so further problems beside the
        // expected one do not fail it. It returns a bool because QVERIFY2 only leaves the function
        // it stands in, so the test slot itself has to do the verifying.
        return problem.isEmpty() ? problems.isEmpty() : problems.join('\n').contains(problem);
    }

private slots:
    // Runs once, before the first init(). Several checks measure text as drawn, so the fonts have
    // to be there before a label or drawing is laid out.
    void initTestCase() { Guide::registerFonts(); }
    // QtTest calls this before each data row as well as each plain test, which is what lets rows
    // reuse page names such as I1_one.
    void init() { state = Guide::packagedState(); }
    void cleanup() { state.reset(); }

    // A bold line over a panel of the given tint, as a step page lays it.
    void contrastOnTheTints_data()
    {
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QString>("problem");
        const QColor safetyRed(0x8a, 0x0f, 0x0f);
        // By the usual relative luminance formula the red is about 0.058 and the blue 0.347, so
        // (0.347 + 0.05) / (0.058 + 0.05) gives 3.7. The grey #333333 on the same blue comes to
        // about 4.8 and must pass, so these rows hold the limit between the two.
        QTest::newRow("dark red on blue") << "B" << safetyRed << false << "reaches 3.7:1 on #6ca4d8";
        // The same ink and tint as the row above; only the strip behind the line differs, so the
        // check must measure against what is drawn directly under the words and not against the
        // panel's tint.
        QTest::newRow("dark red on blue, on its strip") << "B" << safetyRed << true << "";
        QTest::newRow("dark red on green") << "G" << safetyRed << false << "";
        QTest::newRow("grey note on blue") << "B" << QColor(0x33, 0x33, 0x33) << false << "";
        QTest::newRow("mid grey on yellow")
            << "Y" << QColor(0x88, 0x88, 0x88) << false << "reaches 2.9:1 on #efe8c7";
    }

    void contrastOnTheTints()
    {
        QFETCH(QString, tint);
        QFETCH(QColor, ink);
        QFETCH(bool, strip);
        QFETCH(QString, problem);
        QGraphicsScene scene;
        auto *page = new QGraphicsRectItem(0, 0, 640, ClassB2::fullHeight);
        // A rectangle item has a thin outline by default, which would be drawn on the page and
        // widen its bounding rectangle by half the pen.
        page->setPen(Qt::NoPen);
        // The scene now owns the page, and the items parented to the page go with it, so nothing
        // here is deleted by hand.
        scene.addItem(page);
        auto *stack = new ClassB2(1, {389, 266, 264}, {tint, tint, tint, tint}, page);
        Label::Style st;
        st.bold = true;
        st.color = ink;
        auto *line = new Label(QString(), QStringLiteral("Corte la alimentación eléctrica."), st, 552, page);
        line->setPos(64, 400);
        if (strip) {
            auto *back = new SafetyBacking(QSizeF(608, line->boundingRect().height() + 8), page);
            back->setPos(16, 396);
            // Siblings of equal Z are stacked in the order they were added, and the strip came
            // after the line. Without the raise it would cover the words.
            line->setZValue(1);
        }
        const QStringList problems = checkLegibility(page, {stack->panelRect(1)}, QStringLiteral("fixture"));
        QVERIFY2(expected(problems, problem), qPrintable(problems.join('\n')));
    }

    // Faults a writer can make in a document, found from the page as drawn.
    void layoutFaults_data()
    {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("problem");
        // The negative gap pulls the line up towards the top edge of band 1. The expected text
        // holds the measured distance, so a change in line spacing or font can change the 8.
        QTest::newRow("words pushed against the band's top")
            << "page K1_one | k1txt | 2 · 300 · G Y |\ntext k1txt\nband 1 top\ngap -12\np Pida calor.\nband "
               "2\np Fin.\n"
            << "text \"Pida calor.\" lies 8 units from its band's edge";
        QTest::newRow("two lines laid over each other")
            << "page K2_one | k2txt | 1 · — · B |\ntext k2txt\np Cierre la llave manual de gas.\ngap -30\np "
               "Abra la llave manual de gas.\n"
            << "overlaps";
        // The gap of -40 lifts the button row over the paragraph. K3_two is defined in the same
        // document so that nextbtn has a page to lead to.
        QTest::newRow("a control over a line")
            << "page K3_one | k3txt | 1 · — · G | nextbtn → K3_two\npage K3_two | k3btxt | 1 · — · G |\n"
               "text k3txt\np Toque Siguiente.\ngap -40\nbuttons nextbtn=Siguiente\ntext k3btxt\np Fin.\n"
            << "control nextbtn overlaps text \"Toque Siguiente.\"";
        // Twenty-four copies of one line make the card too tall. The page's own text is short, so
        // the problem has to come from the card.
        QTest::newRow("a card taller than the screen")
            << ("page K5_one | k5txt | 1 · — · G |\ntext k5txt\np Fin.\npopup tall\nclose xtall\n" +
                QString("p Una línea más de la tarjeta.\n").repeated(24) + "end\n")
            << "card tall: runs past the screen";
        // The card is not open when the page is checked, so this row proves that cards are
        // examined too. The message names the card first, then the later line before the earlier
        // one.
        QTest::newRow("lines over each other on a hidden card")
            << "page K6_one | k6txt | 1 · — · G |\ntext k6txt\np Fin.\npopup card\np Uno.\ngap -30\np "
               "Dos.\nend\n"
            << "card card: text \"Dos.\" overlaps text \"Uno.\"";
        // Has to come out with no problem at all, so its words must also satisfy the term and fact
        // checks that run on the same document.
        QTest::newRow("a sound page")
            << "page K4_one | k4txt | 2 · 300 · G B |\ntext k4txt\nband 1\ntitle Fin\n"
               "band 2\nsafety Corte la alimentación eléctrica.\np Reemplace el AFS.\n"
            << "";
    }

    void layoutFaults()
    {
        QFETCH(QString, doc);
        QFETCH(QString, problem);
        const QStringList problems = problemsOf(doc);
        QVERIFY2(expected(problems, problem), qPrintable(problems.join('\n')));
    }

    void forbiddenTerms_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("problem");
        QTest::newRow("junta") << "p Instale el termistor con su junta nueva."
                               << "writes \"junta\"";
        // The term is found despite its capital and inside a button's label, and it is reported in
        // lower case as the glossary writes it.
        QTest::newRow("capitals, in a control") << "buttons nextbtn=Ver la Chispa"
                                                << "writes \"chispa\"";
        // Looks for the wording to use instead, not for the phrase that was refused.
        QTest::newRow("a phrase") << "p Quite la manguera del puerto del ventilador."
                                  << "\"toma del ventilador\"";
        QTest::newRow("the gas shut in other words") << "safety Corte el gas."
                                                     << "cierre la llave manual de gas";
        // Terms match as whole words; a longer word that merely contains one is let through.
        QTest::newRow("inside a longer word") << "p Ajuste el panelado."
                                              << "";
        QTest::newRow("the glossary's own terms")
            << "p Instale un empaque nuevo. El encendedor se pone al rojo vivo."
            << "";
    }

    void forbiddenTerms()
    {
        QFETCH(QString, words);
        QFETCH(QString, problem);
        // The tag becomes part of page and text names, and spaces separate the words of a document
        // line, so they are replaced by underscores.
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        // The two-argument arg() fills both places in one pass, so a percent sign in the words
        // would not be taken for a place marker. The second page exists to give nextbtn a target.
        const QStringList problems = problemsOf(
            QStringLiteral(
                "page W_%1 | w_%1 | 1 · — · G | nextbtn → W_%1b\npage W_%1b | w_%1b | 1 · — · G |\n"
                "text w_%1\n%2\nbuttons nextbtn=Siguiente\ntext w_%1b\np Fin.\n")
                .arg(tag, words));
        QVERIFY2(expected(problems, problem), qPrintable(problems.join('\n')));
    }

    // Two actions in one line are listed for the writer; the page still passes.
    void twoActionsInOneLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("verbs");
        QTest::newRow("joined by y") << "Cierre la llave manual de gas y abra el tapón."
                                     << "Cierre, abra";
        // The count is per written line, not per sentence: two sentences in one paragraph line
        // still make two actions.
        QTest::newRow("two sentences") << "Pida calor. Lea el manómetro a fuego alto."
                                       << "Pida, Lea";
        // A verb with a pronoun attached counts as the verb, and it is reported as written, accent
        // and pronoun included. The finding of damage before the colon is a condition and adds no
        // action.
        QTest::newRow("after a colon, with a pronoun")
            << "Si encontró un daño: repárelo y pruebe el calentador."
            << "repárelo, pruebe";
        // Verbs joined by "o" are alternatives, of which the technician does one, so no warning is
        // due.
        QTest::newRow("a choice of one action") << "Repare o reemplace el cable."
                                                << "";
        QTest::newRow("one action after a condition") << "Si la turbina roza, reemplace el ventilador."
                                                      << "";
        QTest::newRow("one action after a circumstance") << "Con el ventilador en marcha, mida V CA."
                                                         << "";
        // "cierre" is also an imperative, as in the first row, but in "presión de cierre" it is a
        // noun and must not be counted beside "Mida".
        QTest::newRow("a noun that looks like a verb") << "Mida la presión de cierre del AFS."
                                                       << "";
    }

    void twoActionsInOneLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, verbs);
        const QString name = QStringLiteral("%1.page").arg(QTest::currentDataTag());
        state->addDocument(QStringLiteral("page I1_one | i1txt | 1 · — · G |\ntext i1txt\np %1\n").arg(line),
                           name);
        const QStringList warnings = writerWarnings(*state, {name});
        if (verbs.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            // One warning for the line however many verbs it holds, with the verbs listed in
            // reading order between parentheses.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().contains(QStringLiteral("(%1)").arg(verbs)),
                     qPrintable(warnings.first()));
            // The paragraph is the third line of the document, after the page line and the text
            // line.
            QVERIFY2(warnings.first().startsWith(name + QStringLiteral(":3:")), qPrintable(warnings.first()));
        }
        // Checked for every row, with or without a warning: a warning must not turn into a problem
        // that fails the page.
        QVERIFY(validateDocuments(*state, {name}).isEmpty());
    }

    // A page that states a fact its own way fails, with its file and line.
    void factsOfThePages_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("problem");
        QTest::newRow("transformer range of its own")
            << "value Salida del transformador: 22 a 28 V CA"
            << "F_transformer_range_of_its_own.page:3: f_transformer_range_of_its_own: \"22 a 28 V CA\" "
               "differs from "
               "the fact base: transformer.range is 20 a 28 V CA";
        // The range follows the supply, ten per cent either way: 120 V gives 108 to 132 and 240 V
        // gives 216 to 264. The words name 240 V, so the lower range is wrong although it is a
        // true value for the other model.
        QTest::newRow("blower at 240 V with the 120 V range")
            << "p Modelo de 240 V: mida el ventilador, 108 a 132 V CA."
            << "blower.240 is 216 a 264 V CA";
        // The numbers agree with the fact base for 120 V, but the line does not say which supply
        // it means.
        QTest::newRow("one supply voltage only") << "value Ventilador: 108 a 132 V CA"
                                                 << "is the 120 V value only";
        QTest::newRow("the fuse that cannot carry the heater") << "p Cambie el fusible F1 por uno de 3 A."
                                                               << "fuse.F1 is 8 A";
        QTest::newRow("the base's words") << "value Salida del transformador: 20 a 28 V CA"
                                          << "";
        // The value line names no supply itself; the 240 V in the title above it is enough to
        // settle which range applies.
        QTest::newRow("the title says the supply") << "title Ventilador (240 V)\nvalue 216 a 264 V CA"
                                                   << "";
    }

    void factsOfThePages()
    {
        QFETCH(QString, words);
        QFETCH(QString, problem);
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString name = QStringLiteral("F_%1.page").arg(tag);
        state->addDocument(QStringLiteral("page F_%1 | f_%1 | 1 · — · G |\ntext f_%1\n%2\n").arg(tag, words),
                           name);
        const QStringList problems = validateDocuments(*state, {name});
        QVERIFY2(expected(problems, problem), qPrintable(problems.join('\n')));
    }

    // Words inside a drawing, read from its pixels as drawn: too small, too
    // pale, under a stroke, past the edge.
    void drawingWords_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QString>("problem");
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"200\" "
                                "viewBox=\"0 0 400 200\">\n"
                                "<rect width=\"400\" height=\"200\" fill=\"#ffffff\"/>\n";
        QTest::newRow("sound")
            << head + "<text x=\"20\" y=\"60\" font-family=\"Liberation Sans\" font-size=\"24\" "
                      "fill=\"#1a1a1a\">Entrada</text>\n</svg>\n"
            << 1.0 << "";
        // The same drawing as the sound row at half the scale: 24 units become 12.0, below the 19
        // that drawingWords() asks for.
        QTest::newRow("small as drawn")
            << head + "<text x=\"20\" y=\"60\" font-family=\"Liberation Sans\" font-size=\"24\" "
                      "fill=\"#1a1a1a\">Entrada</text>\n</svg>\n"
            << 0.5 << "fixture.svg:3: text \"Entrada\" is 12.0 units high as drawn (at least 19)";
        QTest::newRow("pale")
            << head + "<text x=\"20\" y=\"60\" font-family=\"Liberation Sans\" font-size=\"24\" "
                      "fill=\"#aaaaaa\">Entrada</text>\n</svg>\n"
            << 1.0 << "reaches 2.3:1 on #ffffff";
        // SVG paints in document order, so the path lies over the text. At y 50 and 14 wide it
        // covers 43 to 57, through the letters that stand on the baseline at 60.
        QTest::newRow("a lead drawn over it")
            << head + "<text x=\"20\" y=\"60\" font-family=\"Liberation Sans\" font-size=\"24\" "
                      "fill=\"#1a1a1a\">77 °F</text>\n"
                      "<path d=\"M10 50 L120 50\" stroke=\"#c0392b\" stroke-width=\"14\"/>\n</svg>\n"
            << 1.0 << "is covered by the drawing";
        // Centred on x 200 in a drawing 400 wide, so the caption is cut at both sides as soon as
        // it is wider than 400.
        QTest::newRow("a caption past the frame")
            << head + "<text x=\"200\" y=\"160\" font-family=\"Liberation Sans\" font-size=\"30\" "
                      "text-anchor=\"middle\" "
                      "fill=\"#1a1a1a\">Compárelo con el valor de la tabla</text>\n</svg>\n"
            << 1.0 << "runs past the drawing's edge";
    }

    void drawingWords()
    {
        QFETCH(QByteArray, svg);
        QFETCH(qreal, scale);
        QFETCH(QString, problem);
        const QStringList problems = checkDrawingWords(svg, QStringLiteral("fixture.svg"), scale, 19);
        QVERIFY2(expected(problems, problem), qPrintable(problems.join('\n')));
    }

    // Every frame of the how-to videos, as their script draws them: the
    // captions and labels fit, read and state the fact base's values.
    void videoFramesReadAsDrawn()
    {
        QTemporaryDir dir;
        QProcess script;
        script.start(QStringLiteral("python3"), {QStringLiteral(ARDEVO_SOURCE "/assets/video/make_videos.py"),
                                                 QStringLiteral("--frames"), dir.path()});
        // Two minutes, since the default wait of 30 seconds may be too short for drawing all
        // frames. The wait also returns false when python3 cannot be started, so the same message
        // appears then.
        QVERIFY2(script.waitForFinished(120000), "the video script did not finish");
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
        const FactChecker checker(FactBase::packaged());
        static const QRegularExpression shown(QStringLiteral("data-shown=\"([0-9.]+)\""));
        QStringList problems;
        const QFileInfoList frames =
            QDir(dir.path()).entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
        // Without a lower bound, a script that wrote few or no frames would let the loop below
        // pass with nothing checked.
        QVERIFY(frames.size() > 50);
        for (const QFileInfo &frame : frames) {
            QFile f(frame.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray svg = f.readAll();
            // The script records in each frame the scale at which it is shown. When the attribute
            // is missing, the capture is empty and converts to 0, which the next check refuses
            // with the frame's name.
            const qreal scale = shown.match(QString::fromUtf8(svg)).captured(1).toDouble();
            QVERIFY2(scale > 0, qPrintable(frame.fileName()));
            problems += checkDrawingWords(svg, frame.fileName(), scale, 19);
            problems += checkDrawingFacts(svg, frame.fileName(), checker);
        }
        // The failure message is cut short; the log keeps every problem.
        for (const QString &p : std::as_const(problems))
            qWarning().noquote() << p;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // A note is the small print: a legend or a reason, never a step. What the
    // technician must do there is refused, with its line.
    void notesCarryNoInstruction()
    {
        // A rule set with imperatives only, so no avoided term can add to the problems counted
        // below.
        const TermRules rules =
            TermRules::parse(QStringLiteral("imperative corte responda mida\n"), QStringLiteral("g.terms"));
        TextLayerSource layer;
        layer.name = QStringLiteral("fixture1txt");
        layer.source.document = QStringLiteral("fixture.page");
        auto line = [](LineKind kind, const QString &text, int at) {
            ContentLine l;
            l.kind = kind;
            l.text = text;
            l.line = at;
            return l;
        };
        layer.lines = {line(LineKind::Note, QStringLiteral("1 punta roja en FS · 2 punta negra en GND"), 3),
                       line(LineKind::Paragraph, QStringLiteral("Mida entre los dos pines."), 4),
                       line(LineKind::Note, QStringLiteral("Otro valor (bajo o alto): responda «0 V u otro»."), 5),
                       line(LineKind::Note, QStringLiteral("Si lo encontró: corte la alimentación."), 6)};
        const QStringList problems = checkTerms(layer, rules);
        QCOMPARE(problems.size(), 2);
        QVERIFY2(problems[0].startsWith(QStringLiteral("fixture.page:5: fixture1txt asks for an action in a note "
                                                       "(responda)")),
                 qPrintable(problems[0]));
        QVERIFY2(problems[1].startsWith(QStringLiteral("fixture.page:6: fixture1txt asks for an action in a note "
                                                       "(corte)")),
                 qPrintable(problems[1]));
    }

    void glossaryLinesAreRead()
    {
        // Five lines: a comment, a good avoid line, a good imperative line and two bad ones. The
        // comment counts in the numbering, so the bad lines are 4 and 5.
        const TermRules rules = TermRules::parse(
            QStringLiteral(
                "# comment\navoid junta | \"empaque\"\nimperative Abra cierre\nvoid x\navoid solo\n"),
            QStringLiteral("g.terms"));
        // The avoid line without a bar is reported and not kept, so one entry remains.
        QCOMPARE(rules.avoid.size(), 1);
        QCOMPARE(rules.avoid.first().variant, QStringLiteral("junta"));
        // Written "Abra" in the source and looked up in lower case, so the words are folded when
        // they are read.
        QVERIFY(rules.imperatives.contains(QStringLiteral("abra")));
        QCOMPARE(rules.errors,
                 (QStringList{QStringLiteral("g.terms:4: unknown line: void x"),
                              QStringLiteral("g.terms:5: an avoid line reads avoid VARIANT | TERM")}));
        // The packaged glossary must parse without errors and also hold terms, since an empty one
        // would have no errors and forbid nothing.
        QVERIFY(TermRules::packaged().errors.isEmpty());
        QVERIFY(TermRules::packaged().avoid.size() > 0);
    }
};

// Supplies main() with the application object that fonts and graphics items need. The moc include
// follows because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPageChecks)
#include "tst_pagechecks.moc"
