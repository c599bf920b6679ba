/*
 * Checks how labels, drawings, controls, symbols, the frame clock and the stage behave, in part by
 * using Qt's own engines as the yardstick. Label text is laid out a second time in a
 * QTextDocument, and SVG art is drawn a second time by QSvgRenderer; sizes are then compared
 * exactly and pixels within a tolerance. The other tests drive objects directly through ticks,
 * presses and pinches, and count what their handlers or recorded steps received. Tests share no
 * state beyond the fonts registered before the first one, so each builds its own objects.
 */
#include "app/guide.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/svgart.h"
#include "render/symbollibrary.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace ardevo;

namespace {
// A zoomable display object, as a viewer's sheet is.
class Sheet : public QGraphicsRectItem, public Pinchable {
public:
    // Covers x 200 to 440 and y 400 to 700 in its own coordinates. The item stays at position (0,
    // 0), so these are scene coordinates too: (320, 548) is inside and (20, 20) is outside.
    Sheet() : QGraphicsRectItem(200, 400, 240, 300) {}
    // Records the pinch without zooming, so a test can see both which calls arrived and the exact
    // factor and point they carried.
    void pinch(qreal factor, QPointF at) override { steps << qMakePair(factor, at); }
    QList<QPair<qreal, QPointF>> steps;
};

// The same words laid out by Qt's rich-text engine, as a label is styled:
// what a label draws must match it line for line.
struct Reference {
    QSizeF size;
    // Union of the lines' natural text rectangles in document coordinates. It can be narrower than
    // size, since a wrapped document keeps its full set width however short its lines are.
    QRectF drawn;
    QImage image;
};

// Paints on opaque white, so grey values compare directly with no transparency involved. The
// canvas is two pixels larger each way than the rounded size, which leaves room for glyph edges
// that spill past the layout. Equal sizes give equal canvases, which the pixel comparison depends
// on.
QImage drawn(QSizeF size, const std::function<void(QPainter *)> &draw)
{
    QImage image(size.toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(&p);
    return image;
}

// Builds the expected layout from the same family, pixel size, weight, alignment and line height
// as the label. The document margin is set to 0 because QTextDocument otherwise adds a border that
// would shift every line and enlarge the size. A width of zero or less leaves the text unwrapped.
Reference richTextReference(const QString &html, const Label::Style &style, qreal width)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    QFont font(style.family);
    font.setPixelSize(int(style.size));
    font.setBold(style.bold);
    doc.setDefaultFont(font);
    if (width > 0)
        doc.setTextWidth(width);
    QTextCursor cursor(&doc);
    QTextBlockFormat block;
    block.setAlignment(style.align);
    block.setLineHeight(style.lineHeight, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
    cursor.insertHtml(html);
    // Inserted HTML can bring block formats of its own, so alignment and line height are merged
    // again over the whole document once the text is in.
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
    Reference ref;
    ref.size = doc.size();
    // Line rectangles are relative to their block's layout, hence the shift by the layout's
    // position. Lines without width are skipped, because their height would still stretch the
    // union.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            if (b.layout()->lineAt(i).naturalTextWidth() > 0)
                ref.drawn |= b.layout()->lineAt(i).naturalTextRect().translated(b.layout()->position());
    ref.image = drawn(ref.size, [&](QPainter *p) {
        QAbstractTextDocumentLayout::PaintContext context;
        // The palette's text colour applies to text that has no colour of its own in the HTML.
        context.palette.setColor(QPalette::Text, style.color);
        doc.documentLayout()->draw(p, context);
    });
    return ref;
}

// An image reduced 4x: what the eye sees of it, free of glyph edge shading.
QImage seen(const QImage &image)
{
    // Smooth scaling averages neighbouring pixels, so a one-pixel edge difference fades while a
    // displaced or missing word remains visible. A 600 by 280 image becomes 150 by 70.
    return image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Returns the worst single grey difference, from 0 to 255, rather than a sum or average. It walks
// the first image's dimensions, so the second must be at least as large.
int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
    return most;
}
} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, which then runs once per row.
class TestRender : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the fonts are in place before anything is laid out or
    // measured.
    void initTestCase() { Guide::registerFonts(); }

    void labelsLayOutAsRichText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<bool>("bold");
        // Alignment travels as an int and is turned back into Qt::Alignment when the row is
        // fetched. Values must be streamed in the order the columns are added, with exactly these
        // types.
        QTest::addColumn<int>("align");
        QTest::addColumn<qreal>("lineHeight");
        QTest::addColumn<qreal>("width");
        const int left = Qt::AlignLeft, centre = Qt::AlignHCenter;
        QTest::newRow("one line") << "Quite la tapa." << 26.0 << false << left << 115.0 << 600.0;
        QTest::newRow("wrapped, bold run") << "Pidiendo calor, mida <b>V CA</b> entre <b>L1</b> y <b>L2</b> "
                                              "en la caja de conexiones del calentador."
                                           << 26.0 << false << left << 115.0 << 300.0;
        QTest::newRow("line breaks, centred")
            << "Alimentación<br>de 240 V<br>en la caja" << 32.0 << true << centre << 115.0 << 500.0;
        QTest::newRow("escaped marks") << "L1 &amp; L2 &lt; 5 &gt; 3 &quot;no&quot; &#39;s&#39;" << 22.0
                                       << false << left << 100.0 << 500.0;
        // A width of -1 means no wrapping, so the reference never sets a text width and the
        // document takes its size from the text.
        QTest::newRow("unwrapped, centred")
            << "Normal: 216 a 264 V CA" << 20.0 << true << centre << 100.0 << -1.0;
        // The hyphenated first word is far wider than 200 at this size, so this row also compares
        // how a single word is broken.
        QTest::newRow("spacing 130, long words")
            << "Termopar-termistor-interruptor-de-flujo-de-aire sin espacios posibles" << 24.0 << false
            << left << 130.0 << 200.0;
    }

    void labelsLayOutAsRichText()
    {
        QFETCH(QString, html);
        QFETCH(qreal, size);
        QFETCH(bool, bold);
        QFETCH(int, align);
        QFETCH(qreal, lineHeight);
        QFETCH(qreal, width);
        Label::Style style;
        style.size = size;
        style.bold = bold;
        style.align = Qt::Alignment(align);
        style.lineHeight = lineHeight;
        Label label(QStringLiteral("words"), QString(), style, width);
        label.setHtmlText(html, QString());
        const Reference ref = richTextReference(html, style, width);
        // Sizes must agree before pixels are compared: the loop below reads the reference image at
        // this label's coordinates. A failed QCOMPARE returns from the test, so the loop is not
        // reached with unequal images.
        QCOMPARE(label.boundingRect().size(), ref.size);
        QCOMPARE(label.drawnRect(), ref.drawn);
        // Off the stage: drawn directly.
        const QImage mine =
            drawn(label.boundingRect().size(), [&](QPainter *p) { label.paint(p, nullptr, nullptr); });
        // Glyph edges may round apart by a shade; a misplaced word differs on hundreds of pixels.
        int apart = 0;
        // A grey difference of 48 passes and 49 counts as apart; eight such pixels are accepted
        // and nine fail.
        for (int y = 0; y < mine.height(); ++y)
            for (int x = 0; x < mine.width(); ++x)
                if (qAbs(qGray(mine.pixel(x, y)) - qGray(ref.image.pixel(x, y))) > 48)
                    ++apart;
        QVERIFY2(apart <= 8, qPrintable(QStringLiteral("%1 pixels apart").arg(apart)));
    }

    void labelsAreAsWideAsTheirLongestUnwrappedLine()
    {
        Label label(QStringLiteral("w"), QStringLiteral("corto\nmucho más largo"), Label::Style(), 600);
        const qreal wrapped = label.boundingRect().width();
        QCOMPARE(wrapped, 600.0);
        // Read while the label still wraps at 600, then compared with the width it takes once
        // unwrapped. The ideal width therefore must not depend on the current wrapping width.
        const qreal ideal = label.idealWidth();
        label.setTextWidth(-1);
        QCOMPARE(label.boundingRect().width(), ideal);
        QVERIFY(ideal > 100 && ideal < 600);
        QCOMPARE(label.drawnRect().width(), ideal);
    }

    void wordsInDrawingsLandWhereTheRendererPutsThem_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("words"); // set as text here; the rest stay with the renderer
        const QByteArray plate =
            R"svg(<rect x="10" y="10" width="280" height="120" fill="#ffffff" stroke="#1a1a1a" stroke-width="3"/>)svg";
        QTest::newRow("anchors and weights") << plate + R"svg(<g id="plate" font-family="Liberation Sans">
                 <text x="20" y="50" font-size="24" fill="#1a1a1a">Entrada</text>
                 <text x="150" y="90" font-size="20" font-weight="bold" text-anchor="middle" fill="#1b3a5c">24 V CA</text>
                 <text x="280" y="120" font-size="16" text-anchor="end" fill="#8a0f0f">fin</text></g>)svg"
                                             << "plate" << 3;
        // The expected count covers the whole drawing, not just the named element: of its three
        // texts, one names a font family. That word starts at (20, 60), which scale(1.5) takes to
        // (30, 90) and translate(30,-10) to (60, 80), so a transform skipped or applied in the
        // wrong order shows up.
        QTest::newRow("moved groups, one element of several")
            << plate + R"svg(<g id="other"><text x="20" y="40" font-size="22" fill="#000">otro</text></g>
                 <text x="20" y="130" font-size="12" fill="#000">sin familia</text>
                 <g id="part" transform="translate(30,-10)"><g transform="scale(1.5)">
                 <text x="20" y="60" font-size="18" fill="#000000" font-family="Liberation Sans">L1 y N</text></g></g>)svg"
            << "part" << 1;
        // The two opacities multiply: 0.5 times 0.8 leaves 0.4. Fill #1a1a1a is grey 26, so over
        // white a solid part of a letter comes out near 0.4 × 26 + 0.6 × 255, about 163.
        QTest::newRow("the whole drawing, faded")
            << plate +
                   R"svg(<g opacity="0.5" font-family="Liberation Sans"><text x="40" y="80" font-size="30" fill="#1a1a1a" fill-opacity="0.8">gas</text></g>)svg"
            << QString() << 1;
        // Six texts, one counted. "sí" uses plain attributes; the others have a stroke, a nested
        // tspan, italics, a size in em or an rgb() colour. The image must still match, so the
        // uncounted ones have to be drawn as well.
        QTest::newRow("left to the renderer")
            << plate +
                   R"svg(<g id="plate" font-family="Liberation Sans"><text x="20" y="50" font-size="24" stroke="#ff0000" fill="#000">borde</text>
                 <text x="20" y="90" font-size="24" fill="#000">a<tspan fill="#f00">b</tspan></text>
                 <text x="150" y="120" font-size="24" fill="#000">sí</text>
                 <text x="20" y="120" font-size="24" font-style="italic" fill="#000">it</text>
                 <text x="90" y="120" font-size="1.5em" fill="#000">em</text>
                 <text x="120" y="60" font-size="20" fill="rgb(200,0,0)">rojo</text></g>)svg"
            << "plate" << 1;
    }

    void wordsInDrawingsLandWhereTheRendererPutsThem()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, element);
        QFETCH(int, words);
        const QByteArray svg =
            R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="140" viewBox="0 0 300 140">)svg" +
            body + "</svg>";
        QSvgRenderer renderer(svg);
        SvgArt art(svg);
        QCOMPARE(art.wordCount(), words);
        // Exactly twice the 300 by 140 drawing, so the proportions hold and nothing is stretched.
        const QRectF target(0, 0, 600, 280);
        auto draw = [&](auto &&render) {
            QImage image(target.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            render(&p);
            return image;
        };
        QImage mine, theirs;
        if (element.isEmpty()) {
            mine = draw([&](QPainter *p) { art.render(p, target); });
            theirs = draw([&](QPainter *p) { renderer.render(p, target); });
        } else {
            // Placed as a symbol places its parts: at its own bounds, scaled by two.
            QCOMPARE(art.elementRect(element),
                     renderer.transformForElement(element).mapRect(renderer.boundsOnElement(element)));
            const QRectF at = QTransform::fromScale(2, 2).mapRect(art.elementRect(element));
            mine = draw([&](QPainter *p) { art.render(p, element, at); });
            theirs = draw([&](QPainter *p) { renderer.render(p, element, at); });
        }
        // Two blank images would agree perfectly, so the art must first be shown to have drawn
        // something.
        QVERIFY(mine != draw([](QPainter *) {}));
        const int apart = largestDifference(seen(mine), seen(theirs));
        QVERIFY2(apart <= 24, qPrintable(QStringLiteral("%1 levels apart").arg(apart)));
    }

    void clockRunsHandlersOnlyWhenAdvanced()
    {
        FrameClock clock(FrameClock::Mode::Manual);
        QCOMPARE(clock.rate(), 12);
        int a = 0, b = 0;
        int hb = 0;
        // Captures hb by reference because the second handler does not exist yet; its id is filled
        // in just below, before any tick runs.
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
        // Runs ticks two to four. On the second, the first handler raises a to 2 and removes the
        // other before its turn, so a ends at 4 while b stays at 1.
        clock.advance(3);
        QCOMPARE(a, 4);
        QCOMPARE(b, 1); // removed during the second tick, before it ran
        clock.remove(ha);
        clock.advance(5);
        QCOMPARE(a, 4);
        QCOMPARE(clock.handlerCount(), 0);
        // From 12, the first call to 30 signals a change, the repeated 30 does not, and 0 leaves
        // the rate alone: one signal in all.
        QSignalSpy rate(&clock, &FrameClock::rateChanged);
        clock.setRate(30);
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
        button.activate();
        QCOMPARE(first, 1);
        QCOMPARE(second, 0);
        QVERIFY(!button.isArmed()); // one-shot
        button.activate();
        QCOMPARE(first, 1);
        // The one-shot press has disarmed the button, so this arming takes hold. A persistent
        // handler survives its own presses, and both count until disarm().
        button.arm([&] { ++second; }, Control::Arming::Persistent);
        button.activate();
        button.activate();
        QCOMPARE(second, 2);
        button.disarm();
        button.activate();
        QCOMPARE(second, 2);
    }

    // A finger, the keyboard and a screen reader press a control the same
    // way: a one-shot handler runs once, and while it runs the control is
    // what its stage is activating.
    void everyPressActivatesOnce_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("pointer") << QStringLiteral("pointer");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("Space") << QStringLiteral("Space");
        QTest::newRow("screen reader") << QStringLiteral("screen reader");
    }
    void everyPressActivatesOnce()
    {
        QFETCH(QString, way);
        Stage stage;
        stage.resize(int(Stage::width), int(Stage::height));
        stage.show();
        stage.activateWindow();
        // Key presses rely on focus, which needs an active window, so the test waits for one
        // before going on.
        QVERIFY(QTest::qWaitForWindowActive(&stage));
        auto *button = new Button(QStringLiteral("yesbtn"), QStringLiteral("Sí"), QSizeF(200, 92));
        button->setPos(100, 300);
        // The scene takes ownership of the button here and deletes it along with itself.
        stage.scene()->addItem(button);
        int runs = 0;
        Control *during = nullptr;
        button->arm([&] {
            ++runs;
            // Sampled inside the handler, because the activation is over again by the time press()
            // returns.
            during = activating(button);
        });
        // Maps the button's centre from item to scene to view pixels. Taken after the stage is
        // sized and shown, since the mapping depends on the view's geometry.
        const QPoint at = stage.mapFromScene(button->mapToScene(button->boundingRect().center()));
        auto press = [&] {
            if (way == QLatin1String("pointer")) {
                QTest::mouseClick(stage.viewport(), Qt::LeftButton, Qt::NoModifier, at);
            } else if (way == QLatin1String("screen reader")) {
                QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(button);
                // On failure QVERIFY leaves only this lambda; the test is already marked as
                // failed.
                QVERIFY(reader && reader->actionInterface());
                reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } else {
                button->setFocus(Qt::TabFocusReason);
                QVERIFY(button->hasFocus());
                // The key goes to the stage, not to the button, and finds the button through the
                // focus set above.
                QTest::keyClick(&stage, way == QLatin1String("Space") ? Qt::Key_Space : Qt::Key_Return);
            }
        };
        press();
        QCOMPARE(runs, 1);
        QCOMPARE(during, button);
        QVERIFY(!activating(button));
        // Disarmed by its one press: a second one does nothing.
        press();
        QCOMPARE(runs, 1);
        // Other keys with the focus press nothing.
        button->arm([&] { ++runs; });
        button->setFocus(Qt::TabFocusReason);
        // The button has just been armed again, so a press by either key would raise runs to 2.
        // Return with Control held must not count as Return.
        QTest::keyClick(&stage, Qt::Key_A);
        QTest::keyClick(&stage, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(runs, 1);
    }

    void symbolsHaveNamedChildrenAndStates()
    {
        SymbolLibrary symbols;
        // The created symbol is in no scene, so the test owns it; its named children go with it.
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
        // An unknown name yields null rather than an empty symbol.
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
        // Hiding the parent is enough to hide the label, and showing it again brings the label
        // back. The label is then hidden itself, to test the opposite case.
        outer->hide();
        QVERIFY(!isShown(inner));
        outer->show();
        inner->hide();
        QVERIFY(!isShown(inner));
        QCOMPARE(findNamed(outer, QStringLiteral("inner")), inner);
    }

    void stageKeepsItsAspect()
    {
        Stage stage;
        stage.resize(1280, 1096); // a landscape window: the stage is letterboxed
        stage.show();
        // Lets the pending show and resize events arrive, so the mapping below uses the final
        // window size.
        QCoreApplication::processEvents();
        const QPointF topLeft = stage.toWidget(QPointF(0, 0));
        const QPointF bottomRight = stage.toWidget(QPointF(640, 1096));
        const qreal w = bottomRight.x() - topLeft.x(), h = bottomRight.y() - topLeft.y();
        QVERIFY(qAbs(w / h - 640.0 / 1096.0) < 0.01);
        // At full height the 640 wide stage fits at scale 1, leaving 1280 - 640 = 640 spare, or
        // about 320 on each side.
        QVERIFY(topLeft.x() > 100); // centred
    }

    // A pinch goes to the topmost zoomable object under its centre, also
    // through the art laid on it; where nothing zooms it goes nowhere.
    void pinchReachesWhatIsUnderIt()
    {
        Stage stage;
        auto *sheet = new Sheet;
        stage.scene()->addItem(sheet);
        auto *label = new Label(QStringLiteral("key"), QStringLiteral("12"), Label::Style{}, -1, sheet);
        label->setPos(300, 520);
        QVERIFY(stage.pinch(1.25, QPointF(320, 548)));
        // Aims at the centre of the label, a child lying on top of the sheet; the step must still
        // be recorded by the sheet.
        QVERIFY(stage.pinch(0.8, label->mapToScene(label->boundingRect().center())));
        QCOMPARE(sheet->steps.size(), 2);
        QCOMPARE(sheet->steps[0].first, 1.25);
        QCOMPARE(sheet->steps[0].second, QPointF(320, 548));
        QVERIFY(!stage.pinch(1.25, QPointF(20, 20)));
        // The same point that worked before now finds nothing, since a hidden sheet is no target.
        // The count staying at 2 shows that neither refused pinch reached it.
        sheet->hide();
        QVERIFY(!stage.pinch(1.25, QPointF(320, 548)));
        QCOMPARE(sheet->steps.size(), 2);
    }
};

// Supplies main() with a full GUI application. The moc output is included after it because the
// Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestRender)
#include "tst_render.moc"
