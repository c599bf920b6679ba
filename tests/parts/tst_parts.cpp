/*
 * Runs the parts pages of a live guide through scripted taps, drags and pinches, and compares what
 * is then on screen with fixed expectations. Each data row gets a fresh guide from init(); it
 * reaches a page either by tapping through the index or directly with openView(), and reads the
 * result from the page the host currently shows. Parts lists are loaded by workers, so a test that
 * needs a list's rows settles the workers first, while others press early on purpose. Diagnostic
 * log lines are gathered in g_diag, shared by the tests and emptied before each row. The cases go
 * from the index and its pickers to the texts, overlays and movement of the drawings, and end with
 * the packaged lists and the kits.
 */
#include "core/partscatalogue.h"
#include "core/partslist.h"
#include "guideharness.h"
#include "parts/drawinglayout.h"
#include "parts/drawingview.h"
#include "parts/partsindex.h"
#include "parts/symboltree.h"
#include "runtime/background.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/shmain.h"

#include <QFile>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QtTest>

using namespace ardevo;

namespace {

// The messages of the category ardevo.diag in the order they came. Tests count them, so a test
// that cares about one step clears the list just before it.
QStringList g_diag;
// The handler that was in place before collect(); null until initTestCase() has stored it.
QtMessageHandler g_previous = nullptr;
// Keeps diagnostic messages and passes warnings and worse on to the earlier handler, so real
// problems are still reported. Info and debug messages stop here. A diagnostic warning is both
// kept and passed on.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("ardevo.diag"))
        g_diag << message;
    if (type != QtInfoMsg && type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

// The en dash that joins designations in a group label. It is written as a code point because it
// is easily mistaken for a hyphen, which modelGroupLabels() forbids.
const QString dash = QString(QChar(0x2013));
// Builds an expected label by hand, without modelGroupLabel(), so that lookupTable() does not
// check that function against itself. Two models, CB250N and CB250P, give "CB250N–CB250P".
QString label(std::initializer_list<const char *> models)
{
    QStringList out;
    for (const char *m : models)
        out << QString::fromLatin1(m);
    return out.join(dash);
}

} // namespace

// QObject has to stay the first base, as moc requires. The harness brings the guide, the driver
// and the script runner that the tests use.
class TestParts : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    // Null when the page on screen is not a drawing; index() below works the same way. Both follow
    // the screen, so a result kept across a page change still points to the old page.
    DrawingView *view() const { return dynamic_cast<DrawingView *>(host()->current()); }
    PartsIndex *index() const { return dynamic_cast<PartsIndex *>(host()->current()); }
    int rate() const { return guide->clock()->rate(); }

    // A view of `kind` on the list at `plist`, opened by its route as the index opens it.
    DrawingView *openView(ViewKind kind, const QString &plist, const QString &groupLabel, const QString &line)
    {
        // A line name that is not known becomes HeaterLine::None without an error, so a misspelt
        // name in a test would go unnoticed here.
        const PartsView opened{plist, groupLabel, heaterLineNamed(line).value_or(HeaterLine::None)};
        // Going straight to the navigator skips the index and its choices, so a test may pair any
        // view with any list, even a broken fixture. The list may still be loading on return: call
        // settle() before relying on its rows.
        guide->navigator()->dothis(Route(viewName(kind), opened), Cause::of(Cause::Kind::Named));
        return view();
    }
    // The parts list the view on screen was opened with.
    QString openedList() const
    {
        // A route without PartsView parameters gives null; the empty string then fails the
        // caller's comparison where a null pointer would crash.
        const PartsView *opened = guide->navigator()->route().parameters<PartsView>();
        return opened ? opened->plist : QString();
    }
    // Needs a drawing on screen, because view() is used without a check; so does child().
    QString info() const { return view()->infotf->text(); }
    QGraphicsObject *child(const QString &name) const { return findNamed(view()->dwg, name); }

private slots:
    void initTestCase()
    {
        // What the driver says of a tap is the diagnostic log's info, off by default.
        QLoggingCategory::setFilterRules(QStringLiteral("ardevo.diag.info=true"));
        // collect() is already installed when its predecessor is stored here. A message arriving
        // in between finds g_previous null, which collect() allows for.
        g_previous = qInstallMessageHandler(collect);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void init()
    {
        // Emptied before start(), so the list also holds what the guide logs while starting.
        g_diag.clear();
        start();
    }
    void cleanup()
    {
        // Workers may still be loading when a test ends or fails early. They are settled while the
        // guide they belong to still exists, and then it is stopped.
        guide->state().workers.settle();
        stop();
    }

    // Every choice of line, size and system, in either picker order, opens
    // the right view with the right list and label.
    void lookupTable_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("plist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("view");
        // The title is a QString because it is put together at run time with the en dash; the
        // other cells are plain literals.
        struct Row {
            const char *line, *size, *system, *plist;
            QString title;
            const char *view;
        };
        const QString sv200 = label({"SV200N", "SV200P", "SV200NC"}),
                      sv333 = label({"SV333N", "SV333P", "SV333NC"}),
                      sv400 = label({"SV400N", "SV400P", "SV400NC"});
        // On the second line, sizes 175 and 200 share one label for water and electrical parts,
        // while the burner parts tell them apart. Hence both the joint label and the two single
        // ones.
        const QString cb175200 = label({"CB175N", "CB175P", "CB200N", "CB200P"}),
                      cb175 = label({"CB175N", "CB175P"}), cb200 = label({"CB200N", "CB200P"}),
                      cb250 = label({"CB250N", "CB250P"}), cb300 = label({"CB300N", "CB300P"}),
                      cb400 = label({"CB400N", "CB400P"});
        // Nine combinations for t1 and fifteen for t2, doubled by the two orders below, make 48
        // rows. Electrical parts have one list a line, whatever the size. The button b333CB leads
        // to the lists and label of the 300 size.
        const Row rows[] = {
            {"t1", "b200", "water", "JSON/waterparts200Esp.json", sv200, "WaterParts"},
            {"t1", "b333", "water", "JSON/waterparts333Esp.json", sv333, "WaterParts"},
            {"t1", "b400", "water", "JSON/waterparts400Esp.json", sv400, "WaterParts"},
            {"t1", "b200", "elec", "JSON/electricalpartsEsp.json", sv200, "ElecPartsSV"},
            {"t1", "b333", "elec", "JSON/electricalpartsEsp.json", sv333, "ElecPartsSV"},
            {"t1", "b400", "elec", "JSON/electricalpartsEsp.json", sv400, "ElecPartsSV"},
            {"t1", "b200", "burner", "JSON/burnerparts200Esp.json", sv200, "BurnerPartsSV"},
            {"t1", "b333", "burner", "JSON/burnerparts333Esp.json", sv333, "BurnerPartsSV"},
            {"t1", "b400", "burner", "JSON/burnerparts400Esp.json", sv400, "BurnerPartsSV"},
            {"t2", "b175", "water", "JSON/CBwaterparts175Esp.json", cb175200, "WaterParts"},
            {"t2", "b200CB", "water", "JSON/CBwaterparts175Esp.json", cb175200, "WaterParts"},
            {"t2", "b250", "water", "JSON/CBwaterparts250Esp.json", cb250, "WaterParts"},
            {"t2", "b333CB", "water", "JSON/CBwaterparts300Esp.json", cb300, "WaterParts"},
            {"t2", "b400CB", "water", "JSON/CBwaterparts400Esp.json", cb400, "WaterParts"},
            {"t2", "b175", "elec", "JSON/CBelectricalpartsEsp.json", cb175200, "ElecPartsCB"},
            {"t2", "b200CB", "elec", "JSON/CBelectricalpartsEsp.json", cb175200, "ElecPartsCB"},
            {"t2", "b250", "elec", "JSON/CBelectricalpartsEsp.json", cb250, "ElecPartsCB"},
            {"t2", "b333CB", "elec", "JSON/CBelectricalpartsEsp.json", cb300, "ElecPartsCB"},
            {"t2", "b400CB", "elec", "JSON/CBelectricalpartsEsp.json", cb400, "ElecPartsCB"},
            {"t2", "b175", "burner", "JSON/CBburnerparts175Esp.json", cb175, "BurnerPartsCB"},
            {"t2", "b200CB", "burner", "JSON/CBburnerparts200Esp.json", cb200, "BurnerPartsCB"},
            {"t2", "b250", "burner", "JSON/CBburnerparts250Esp.json", cb250, "BurnerPartsCB"},
            {"t2", "b333CB", "burner", "JSON/CBburnerparts300Esp.json", cb300, "BurnerPartsCB"},
            {"t2", "b400CB", "burner", "JSON/CBburnerparts400Esp.json", cb400, "BurnerPartsCB"},
        };
        for (const Row &r : rows) {
            for (const char *order : {"size first", "system first"}) {
                // The order has no column of its own: lookupTable() reads it from the end of the
                // tag, so the wording here and there has to stay the same.
                QTest::addRow("%s %s %s, %s", r.line, r.size, r.system, order)
                    << r.line << r.size << r.system << r.plist << r.title << r.view;
            }
        }
    }

    void lookupTable()
    {
        QFETCH(QString, line);
        QFETCH(QString, size);
        QFETCH(QString, system);
        QFETCH(QString, plist);
        QFETCH(QString, title);
        QFETCH(QString, view);
        // A tag with any other ending counts as system first.
        const bool sizeFirst =
            QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("size first"));
        run(QStringLiteral("open PartsIndex\ntap %1").arg(line));
        // The first of the two choices must not leave the index; the second one opens the view.
        run(QStringLiteral("tap %1").arg(sizeFirst ? size : system));
        QCOMPARE(host()->current()->name(), QStringLiteral("PartsIndex"));
        run(QStringLiteral("tap %1").arg(sizeFirst ? system : size));
        QCOMPARE(host()->current()->name(), view);
        // The list is checked twice: in the route that was opened, and in the view that was built
        // from it.
        QCOMPARE(openedList(), plist);
        QCOMPARE(this->view()->jsonfilename, plist);
        QCOMPARE(this->view()->modelNumstf->text(), title);
        // The label reads on one line: a designation is never broken from its group.
        const qreal box = this->view()->layout().title.width;
        // A layout that gives its title no width sets no limit, so the check is skipped for it.
        QVERIFY2(box <= 0 || this->view()->modelNumstf->idealWidth() <= box, qPrintable(title));
        QCOMPARE(this->view()->subTitletf->text(),
                 (line == "t1" ? QStringLiteral("Solvanta") : QStringLiteral("Corbelle")) + " Heaters");
        // There is no settle() before this, so the loading has to be finished by the time the
        // scripted taps return.
        QVERIFY(this->view()->B->isLoaded());
        QVERIFY(this->view()->B->entries().size() > 0);
    }

    // The label rule: designations joined by en dashes, no spaces; three a
    // size on the first line, two on the second, four for its 175-and-200 group.
    void modelGroupLabels_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("models");
        QTest::newRow("SV200") << QStringLiteral("SV200") << 3;
        QTest::newRow("SV333") << QStringLiteral("SV333") << 3;
        QTest::newRow("SV400") << QStringLiteral("SV400") << 3;
        QTest::newRow("CB175 and 200") << QStringLiteral("CB175_200") << 4;
        QTest::newRow("CB175") << QStringLiteral("CB175") << 2;
        QTest::newRow("CB200") << QStringLiteral("CB200") << 2;
        QTest::newRow("CB250") << QStringLiteral("CB250") << 2;
        QTest::newRow("CB300") << QStringLiteral("CB300") << 2;
        QTest::newRow("CB400") << QStringLiteral("CB400") << 2;
    }
    void modelGroupLabels()
    {
        QFETCH(QString, group);
        QFETCH(int, models);
        const QString text = modelGroupLabel(group);
        QVERIFY(!text.contains(QLatin1Char(' ')));
        QVERIFY(!text.contains(QLatin1Char('-')));
        // The split counts designations: "CB175_200" has to give four pieces, so three en dashes.
        // The line after it goes the other way, from the label back to the group, so no two of
        // these groups may share a label.
        QCOMPARE(text.split(dash).size(), models);
        QCOMPARE(modelGroupOf(text), group);
    }

    void pickersMoveTheirHighlight()
    {
        // The chosen item's background stands at alpha 0.5 and the one left goes back to 0.
        // Tapping b400CB a second time must not switch it off, and without a system chosen the
        // index stays on screen.
        run("open PartsIndex\ntap t2\n"
            "tap b250\nexpect alpha b250/bg 0.5\n"
            "tap b400CB\nexpect alpha b400CB/bg 0.5\nexpect alpha b250/bg 0\n"
            "tap b400CB\nexpect alpha b400CB/bg 0.5\n"
            "expect alpha water/bg 0\nexpect page PartsIndex");
        QCOMPARE(index()->B, QStringLiteral("b400CB"));
        QCOMPARE(index()->modelarray[1]->objectName(), QStringLiteral("b400CB"));
        QCOMPARE(index()->modelarray[0]->objectName(), QStringLiteral("b400CB"));
        QVERIFY(index()->A.isEmpty());
        // Choosing a system now completes the pair with the size picked last, b400CB, and not with
        // b250, which was tapped first.
        run("tap burner\nexpect page BurnerPartsCB");
        QCOMPARE(openedList(), QStringLiteral("JSON/CBburnerparts400Esp.json"));
    }

    // A finger tapping a picker item lands on its pressable part; an item
    // with nothing pressable cannot be tapped.
    void tapReachesThePressablePart()
    {
        run("open PartsIndex\ntap t1");
        // Drops what opening the index logged, so the count of one below belongs to the tap on
        // b200.
        g_diag.clear();
        // step() returns an empty string when the step succeeded and a sentence about the problem
        // when it did not. That lets the two refusals below be checked by their wording.
        QCOMPARE(driver->step("tap b200"), QString());
        QCOMPARE(g_diag.filter("tap b200 went to the pressable part of b200").size(), 1);
        QCOMPARE(index()->B, QStringLiteral("b200"));
        const QString none = driver->step("tap selectedheater");
        QVERIFY2(none.contains("not a control and holds none"), qPrintable(none));
        // Choosing t1 hid the line chooser, and t2 with it, so the driver has to refuse the tap.
        const QString hidden = driver->step("tap t2");
        QVERIFY2(hidden.contains("hidden"), qPrintable(hidden));
    }

    void indexStates()
    {
        run("open PartsIndex\nexpect visible heaterchooser\nexpect hidden SvDwg\nexpect hidden CbDwg\nexpect "
            "title \"\"");
        QCOMPARE(index()->state(), PartsIndex::State::ChoosingLine);
        QCOMPARE(index()->heater, HeaterLine::None);
        // A press in the chooser outside the two line areas does nothing.
        run("press 320 230\nrelease 320 230");
        QCOMPARE(index()->state(), PartsIndex::State::ChoosingLine);
        // One tap on a line swaps the chooser for that line's drawing, heading and pickers. The
        // other line's drawing stays hidden.
        run("tap t2\nexpect hidden heaterchooser\nexpect visible CbDwg\nexpect hidden SvDwg\n"
            "expect text selectedheater \"partes de Corbelle\"\nexpect visible modelpikr\nexpect visible "
            "b175");
        QCOMPARE(index()->state(), PartsIndex::State::ChoosingSizeAndSystem);
        QCOMPARE(index()->heater, HeaterLine::Corbelle);
        // b333 is a size of the other line, so looking it up here has to give null.
        QVERIFY(!driver->find("b333"));
    }

    // Back brings an older index as it was left; its pickers still answer
    // with that index's own choices.
    void backShowsTheIndexAsLeft()
    {
        run("open PartsIndex\ntap t1\ntap b400\ntap elec\nexpect page ElecPartsSV");
        // The index that the view was opened from. Its address is kept so that the checks below
        // can tell it from a new index of the same name.
        Page *first = guide->navigator()->history().A[7].page;
        QVERIFY(dynamic_cast<PartsIndex *>(first));
        run("tap outBox\nexpect page PartsIndex\nexpect visible navbar");
        QVERIFY(host()->current() != first);
        QCOMPARE(index()->state(), PartsIndex::State::ChoosingLine);
        // The pages were visited in the order first index, drawing, new index. One step back gives
        // the drawing, the next gives the first index itself and not a copy.
        guide->navigator()->gobackto();
        QCOMPARE(host()->current()->name(), QStringLiteral("ElecPartsSV"));
        guide->navigator()->gobackto();
        QCOMPARE(host()->current(), first);
        QCOMPARE(index()->state(), PartsIndex::State::Done);
        run("expect alpha b400/bg 0.5\nexpect alpha elec/bg 0.5\nexpect hidden heaterchooser");
        // The index brought back still holds the size b400, so a system alone completes the choice
        // and opens the 400 water list.
        run("tap water\nexpect page WaterParts");
        QCOMPARE(view()->modelNumstf->text(), modelGroupLabel(QStringLiteral("SV400")));
        QCOMPARE(openedList(), QStringLiteral("JSON/waterparts400Esp.json"));
    }

    // The three ways a list file can be broken: each leaves the list empty,
    // says so in the log, and the drawing keeps working.
    void brokenListFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logged");
        QTest::newRow("cannot be read")
            << QStringLiteral(FIXTURES "/absent.json") << QStringLiteral("no find file");
        QTest::newRow("not JSON") << QStringLiteral(FIXTURES "/notjson.json")
                                  << QStringLiteral("is not JSON");
        QTest::newRow("not an array")
            << QStringLiteral(FIXTURES "/notarray.json") << QStringLiteral("is not a JSON array");
    }
    void brokenListFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, logged);
        openView(ViewKind::WaterParts, file, modelGroupLabel(QStringLiteral("SV200")), "Solvanta");
        guide->state().workers.settle();
        // A file that fails to load still has to end the loading, with no entries. Otherwise the
        // view would wait for it without end.
        QVERIFY(view()->B->isLoaded());
        QCOMPARE(view()->B->entries().size(), 0);
        const QStringList lines = g_diag.filter(logged);
        // One failure makes one log line, and that line names the file.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(file), qPrintable(lines.first()));
        // The hotspot lights up although it has no text to show. The kit still shows its text,
        // because kit texts do not come from the list file.
        run("tap b4\nexpect text infotf \"\"\nexpect alpha b4 1\ntap TKbtn\nexpect visible TK");
        QVERIFY(info().startsWith("Thermal Regulator Kit, part# "));
    }

    // Rows of the wrong shape show nothing; the rest of the entry shows.
    void rowShapes_data()
    {
        QTest::addColumn<QString>("hotspot");
        QTest::addColumn<QString>("shows");
        // A row is shown as its part, then ";  part# ", its number and a line break. The leading
        // space is kept, and an empty number leaves the prefix standing with nothing after it.
        QTest::newRow("leading space and empty number") << "b1"
                                                        << " Tapón con espacio delante;  part# \n";
        QTest::newRow("entry that is no array") << "b2"
                                                << "";
        QTest::newRow("odd rows among good ones")
            << "b3"
            << "Fila válida, con coma / barra (y paréntesis);  part# 470-2131\n";
        QTest::newRow("entry with no rows") << "b4"
                                            << "";
        // The hotspot exists on the drawing, but the fixture has no entry for it; the press has to
        // be harmless.
        QTest::newRow("beyond a short list") << "b9"
                                             << "";
    }
    void rowShapes()
    {
        QFETCH(QString, hotspot);
        QFETCH(QString, shows);
        openView(ViewKind::ElecPartsSV, FIXTURES "/oddrows.json", modelGroupLabel(QStringLiteral("SV200")),
                 "Solvanta");
        guide->state().workers.settle();
        // The hotspot reaches full alpha in each of these cases, also when its entry gives no
        // text.
        run(QStringLiteral("tap %1\nexpect alpha %1 1").arg(hotspot));
        QCOMPARE(info(), shows);
    }

    void pressBeforeTheListArrives()
    {
        openView(ViewKind::ElecPartsSV, "JSON/electricalpartsEsp.json",
                 modelGroupLabel(QStringLiteral("SV200")), "Solvanta");
        // Depends on nothing between openView() and here settling the workers; a settle() added to
        // openView() would break this test.
        QVERIFY(!view()->B->isLoaded());
        // A press before the list is there is accepted without complaint and shows an empty text.
        QCOMPARE(driver->step("tap b4"), QString());
        QCOMPARE(info(), QString());
        guide->state().workers.settle();
        QVERIFY(view()->B->isLoaded());
        QCOMPARE(view()->B->entries().size(), 20);
        // b4 is already the chosen hotspot from the early press, so b5 goes in between and b4 is
        // chosen anew with the list loaded.
        run("tap b5\ntap b4");
        QCOMPARE(info(), QStringLiteral("Encendedor plano (encendedor de superficie caliente);  part# 472-3140\n"
                                        "Encendedor espiral (encendedor de superficie caliente);  part# 472-3142\n"
                                        "Kit de encendedor plano y empaque del encendedor;  part# 472-7740\n"));
    }

    // Where the info text stands follows the number of rows of the entry.
    void infoPlacement_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("hotspot");
        QTest::addColumn<QPointF>("anchor"); // the coordinate that moves; the other is NaN
        // NaN marks the coordinate that a row does not check; infoPlacement() picks x or y by it.
        const qreal nan = qQNaN();
        // On the water view three rows move the text to x -220, and one or two leave it at -250.
        // On the burner view it is the height that changes: 450 for one row, 390 for two.
        QTest::newRow("water, three rows") << int(ViewKind::WaterParts) << "b4" << QPointF(-220, nan);
        QTest::newRow("water, two rows") << int(ViewKind::WaterParts) << "b2" << QPointF(-250, nan);
        QTest::newRow("water, one row") << int(ViewKind::WaterParts) << "b5" << QPointF(-250, nan);
        QTest::newRow("burner, two rows") << int(ViewKind::BurnerPartsSV) << "b6" << QPointF(nan, 390);
        QTest::newRow("burner, one row") << int(ViewKind::BurnerPartsSV) << "b1" << QPointF(nan, 450);
    }
    void infoPlacement()
    {
        QFETCH(int, kind);
        QFETCH(QString, hotspot);
        QFETCH(QPointF, anchor);
        const bool water = ViewKind(kind) == ViewKind::WaterParts;
        openView(ViewKind(kind), water ? "JSON/waterparts200Esp.json" : "JSON/burnerparts200Esp.json",
                 modelGroupLabel(QStringLiteral("SV200")), "Solvanta");
        guide->state().workers.settle();
        // Start from the other position, so that the move is seen.
        run(water ? "tap b4\ntap b5" : "tap b6\ntap b1");
        // The taps above end on b5 or b1, which may be the very hotspot under test, so another one
        // goes in between. For the water row b5 the taps are b4, b5, b3, b5; for b4 they are b4,
        // b5, b7, b4.
        run(QStringLiteral("tap %1").arg(hotspot == "b5" || hotspot == "b1" ? "b3" : "b7"));
        run(QStringLiteral("tap %1").arg(hotspot));
        if (!qIsNaN(anchor.x()))
            QCOMPARE(view()->infotf->x(), anchor.x());
        else
            QCOMPARE(view()->infotf->y(), anchor.y());
        QVERIFY(!info().isEmpty());
    }

    void hotspotAndKitStates()
    {
        openView(ViewKind::ElecPartsSV, "JSON/electricalpartsEsp.json",
                 modelGroupLabel(QStringLiteral("SV333")), "Solvanta");
        guide->state().workers.settle();
        // A kit fades the whole group of hotspots to alpha 0 and leaves b7's own alpha at 1. The
        // highlight is therefore out of sight but not forgotten while the kit is up.
        run("expect alpha b7 0\nexpect alpha buttons 1\nexpect hidden EMK\nexpect hidden IK\n"
            "tap b7\nexpect alpha b7 1\n"
            "tap EMKbtn\nexpect visible EMK\nexpect hidden IK\nexpect alpha buttons 0\nexpect alpha b7 1");
        QVERIFY(info().contains("series 333 and 400"));
        // The hotspot chosen before the kit takes no press: the drawing takes it.
        const QString covered = driver->step("tap b7");
        // The press is expected to fail, so the reason is read from step(), and the kit's text has
        // to be unchanged after it.
        QVERIFY2(covered.contains("covered"), qPrintable(covered));
        QVERIFY(info().contains("Membrane Panel Kit"));
        // A hotspot other than the chosen one still answers while the kit is up, and ends it: the
        // overlay goes, the group comes back, b7 loses its highlight and b8 gets it.
        run("expect visible EMK\ntap b8\nexpect hidden EMK\nexpect alpha buttons 1\nexpect alpha b7 "
            "0\nexpect alpha b8 1");
        QVERIFY(info().startsWith("Válvula de gas"));
        run("tap b7\nexpect alpha b7 1\nexpect alpha b8 0");
        // The plug kit has no overlay of its own, so choosing it has to clear the igniter kit's
        // overlay and show its text alone.
        run("tap IKbtn\nexpect visible IK\ntap PLUGbtn\nexpect hidden IK\nexpect hidden EMK");
        QCOMPARE(info(), QStringLiteral("Voltage Plug Kit, part# 472-7795"));
    }

    void flameholderOverlayByGroup_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("overlay");
        // The overlay depends on the view as well as the group: size 200 of the first line uses
        // FK2, the smaller sizes of the second line use FK, and the two largest of either line
        // share FK34.
        QTest::newRow("SV200") << int(ViewKind::BurnerPartsSV) << QStringLiteral("SV200") << "FK2";
        QTest::newRow("SV333") << int(ViewKind::BurnerPartsSV) << QStringLiteral("SV333") << "FK34";
        QTest::newRow("SV400") << int(ViewKind::BurnerPartsSV) << QStringLiteral("SV400") << "FK34";
        QTest::newRow("CB175") << int(ViewKind::BurnerPartsCB) << QStringLiteral("CB175") << "FK";
        QTest::newRow("CB250") << int(ViewKind::BurnerPartsCB) << QStringLiteral("CB250") << "FK";
        QTest::newRow("CB300") << int(ViewKind::BurnerPartsCB) << QStringLiteral("CB300") << "FK34";
        QTest::newRow("CB400") << int(ViewKind::BurnerPartsCB) << QStringLiteral("CB400") << "FK34";
    }
    void flameholderOverlayByGroup()
    {
        QFETCH(int, kind);
        QFETCH(QString, group);
        QFETCH(QString, overlay);
        // One list and one line name serve all the rows, second-line groups included, because the
        // overlay follows from the kind of view and the group label.
        openView(ViewKind(kind), "JSON/burnerparts200Esp.json", modelGroupLabel(group), "Solvanta");
        run(QStringLiteral("tap FKbtn\nexpect visible %1").arg(overlay));
        // The layout supplies the overlay names, so an overlay added to it is checked here as
        // well.
        for (const QString &other : view()->layout().overlays)
            if (other != overlay)
                QVERIFY2(!isShown(child(other)), qPrintable(other));
        // Counts line breaks and not lines: a text without a break at its end has one line more
        // than this number.
        QCOMPARE(info().count(QLatin1Char('\n')), ViewKind(kind) == ViewKind::BurnerPartsSV ? 3 : 4);
        // A hotspot hides the kit's overlay again.
        run(QStringLiteral("tap b3\nexpect hidden %1").arg(overlay));
    }

    void gasOrificeKitNamesTheGroup()
    {
        openView(ViewKind::BurnerPartsCB, "JSON/CBburnerparts250Esp.json",
                 modelGroupLabel(QStringLiteral("CB250")), "Corbelle");
        run("tap GOKbtn\nexpect visible GOK");
        const QStringList lines = info().split('\n');
        // Two pieces mean one line break and none at the end, since a closing break would add an
        // empty third piece. Natural gas has to come first and propane second.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains("Natural Gas") && lines[0].contains("CB250N"));
        QVERIFY(lines[1].contains("Propane") && lines[1].contains(", part# 81-4053-0P"));
    }

    void specialHotspots()
    {
        openView(ViewKind::WaterParts, "JSON/CBwaterparts250Esp.json",
                 modelGroupLabel(QStringLiteral("CB250")), "Corbelle");
        guide->state().workers.settle();
        // The text names the group of the open view, CB250, so it is put together for the label
        // and is not the same for each list.
        run("tap b3");
        QCOMPARE(info(),
                 QStringLiteral(
                     "Manifold Gasket (O-Ring) Kit, CB250N–CB250P, part# 81-7732-00\n"
                     "Also contained in all manifold kits and all tubesheet coil kits\n"));
        openView(ViewKind::BurnerPartsCB, "JSON/CBburnerparts300Esp.json",
                 modelGroupLabel(QStringLiteral("CB300")), "Corbelle");
        run("tap b1\ntap b12");
        // The same height that infoPlacement() expects for an entry of two rows.
        QCOMPARE(view()->infotf->y(), 390.0);
        const QStringList lines = info().split('\n');
        // Four pieces come from three line breaks; the part numbers stand on the second and fourth
        // lines, each below its part.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[1], QStringLiteral("part# 81-7763-00"));
        QCOMPARE(lines[3], QStringLiteral("part# 81-7770-00"));
        // The fixed texts show also before the list has arrived.
        openView(ViewKind::WaterParts, "JSON/waterparts200Esp.json", modelGroupLabel(QStringLiteral("SV200")),
                 "Solvanta");
        // Proves that the list is still on its way, without which the check below would say
        // nothing about the fixed texts.
        QVERIFY(!view()->B->isLoaded());
        run("tap b3");
        QVERIFY(info().contains("SV200N"));
    }

    void textsTurnOnTheWaterAndElectricalViews_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qreal>("rotation");
        QTest::newRow("water") << int(ViewKind::WaterParts) << 90.0;
        QTest::newRow("electrical SV") << int(ViewKind::ElecPartsSV) << 90.0;
        QTest::newRow("electrical CB") << int(ViewKind::ElecPartsCB) << 90.0;
        QTest::newRow("burner SV") << int(ViewKind::BurnerPartsSV) << 0.0;
        QTest::newRow("burner CB") << int(ViewKind::BurnerPartsCB) << 0.0;
    }
    void textsTurnOnTheWaterAndElectricalViews()
    {
        QFETCH(int, kind);
        QFETCH(qreal, rotation);
        // The electrical list serves each kind of view, because the placing and fonts of the texts
        // do not depend on its contents.
        openView(ViewKind(kind), "JSON/electricalpartsEsp.json", modelGroupLabel(QStringLiteral("SV200")),
                 "Solvanta");
        for (Label *t : {view()->modelNumstf, view()->subTitletf, view()->infotf}) {
            QCOMPARE(t->rotation(), rotation);
            // As children of the drawing the texts move and scale with it. Made children of the
            // page, they would stay behind when it is dragged or pinched.
            QCOMPARE(t->parentItem(), view()->dwg);
            QVERIFY(t->font().bold());
        }
        // QFontInfo tells which font was really found, where QFont repeats what was asked for. The
        // check fails on a machine that substitutes another family.
        QCOMPARE(QFontInfo(view()->modelNumstf->font()).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(QFontInfo(view()->infotf->font()).family(), QStringLiteral("Liberation Sans"));
        // The rotation doubles as the switch: turned texts use 18 and 21 pixels, upright ones 15
        // and 16.
        QCOMPARE(view()->modelNumstf->font().pixelSize(), rotation ? 18 : 15);
        QCOMPARE(view()->infotf->font().pixelSize(), rotation ? 21 : 16);
        if (!rotation)
            QCOMPARE(view()->infotf->font().letterSpacing(), -0.5);
    }

    void pinchIsClamped()
    {
        openView(ViewKind::WaterParts, "JSON/waterparts200Esp.json", modelGroupLabel(QStringLiteral("SV200")),
                 "Solvanta");
        run("pinch 1.5");
        QCOMPARE(view()->dwg->scale(), 1.5);
        // The scale stays between 1 and 2.5: a pinch of 3 stops at the upper end and one of 0.2 at
        // the lower. Back at scale 1 the drawing also has to stand at its home position.
        run("pinch 3");
        QCOMPARE(view()->dwg->scale(), 2.5);
        run("pinch 0.2");
        QCOMPARE(view()->dwg->scale(), 1.0);
        QCOMPARE(view()->dwg->pos(), DrawingView::home);
        // Ctrl + wheel zooms on a desktop.
        Stage *stage = guide->stage();
        // The event wants widget coordinates and a global position, so the stage point is mapped
        // twice.
        const QPointF at = stage->toWidget(QPointF(320, 600));
        // An angle delta of 240 is two notches of an ordinary wheel. sendEvent() delivers at once,
        // so the scale can be read on the next line without waiting for the event loop.
        QWheelEvent wheel(at, stage->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(stage->viewport(), &wheel);
        QVERIFY(view()->dwg->scale() > 1.2);
    }

    void dragStartsBeyondFiveUnits()
    {
        openView(ViewKind::BurnerPartsSV, "JSON/burnerparts200Esp.json",
                 modelGroupLabel(QStringLiteral("SV200")), "Solvanta");
        // Scale 2 makes the drawing larger than the window, so the drag below can end without a
        // gap. The first move is 2 across and 3 down, about 3.6 units in all, inside the circle of
        // 5.
        run("pinch 2\npress 300 600\nexpect rate 60\nmove 302 603\ntick 3");
        QCOMPARE(view()->dwg->pos(), DrawingView::home); // inside the 5-unit circle: still a tap
        run("move 340 640\ntick 1");
        // The offset counts from the press and not from the edge of the circle: a move of 40 by 40
        // shifts the drawing by all 40, give or take one unit.
        const QPointF moved = view()->dwg->pos() - DrawingView::home;
        QVERIFY2(qAbs(moved.x() - 40) < 1 && qAbs(moved.y() - 40) < 1,
                 qPrintable(QStringLiteral("%1 %2").arg(moved.x()).arg(moved.y())));
        run("release 340 640\ntick 1");
        QVERIFY(!view()->isDragging());
        // At scale 2 no gap shows after a 40-unit move: it stays.
        const QPointF at = view()->dwg->pos();
        // Thirty frames give a wrongly started ease time to show itself as a change of position.
        run("tick 30");
        QCOMPARE(view()->dwg->pos(), at);
        QCOMPARE(view()->easesRunning(), 0);
    }

    // A gap on any side sends the drawing home on that axis, easing a fifth
    // of the way each frame.
    void snapBack_data()
    {
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<int>("eases"); // the vertical test at the window's bottom also fires at scale 1
        QTest::newRow("gap at the left") << QPointF(100, 0) << 2;
        QTest::newRow("gap at the right") << QPointF(-100, 0) << 2;
        QTest::newRow("gap at the top") << QPointF(0, 100) << 1;
        QTest::newRow("gap at the bottom") << QPointF(0, -100) << 1;
    }
    void snapBack()
    {
        QFETCH(QPointF, drag);
        QFETCH(int, eases);
        openView(ViewKind::WaterParts, "JSON/waterparts200Esp.json", modelGroupLabel(QStringLiteral("SV200")),
                 "Solvanta");
        const QPointF from(320, 500);
        // The tick between move and release lets the drag reach the drawing; the release then
        // starts the easing from there.
        run(QStringLiteral("press %1 %2\nmove %3 %4\ntick 1\nrelease %3 %4")
                .arg(from.x())
                .arg(from.y())
                .arg(from.x() + drag.x())
                .arg(from.y() + drag.y()));
        // Read before another frame passes, so this is where the finger let go and where the
        // easing begins.
        const QPointF let = view()->dwg->pos();
        QVERIFY(QLineF(let, DrawingView::home + drag).length() < 1);
        QCOMPARE(view()->easesRunning(), eases);
        run("tick 1");
        // One frame covers a fifth of the distance left: from 100 units away the drawing goes to
        // 80, then 64.
        const QPointF expected = let + (DrawingView::home - let) / 5;
        QVERIFY(QLineF(view()->dwg->pos(), expected).length() < 1e-6);
        // After 41 frames in all, a pure fifth-a-frame ease from 100 units would still be about
        // 0.01 off. The comparison below has no room for that, so the ease has to end by setting
        // the home position itself.
        run("tick 40\nexpect rate 60");
        QCOMPARE(view()->dwg->pos(), DrawingView::home);
        QCOMPARE(view()->easesRunning(), 0);
    }

    void closeLeadsToAFreshIndex()
    {
        run("open PartsIndex\ntap t2\ntap b250\ntap burner\nexpect page BurnerPartsCB\nexpect hidden navbar");
        Page *first = guide->navigator()->history().A[7].page;
        // A drawing at rest runs at 12 frames a second. A press raises that to 60, and the index
        // uses 24, so the rate has to be set anew on each page change.
        QCOMPARE(rate(), 12);
        run("tap b2\nexpect rate 60\ntap outBox");
        run("expect page PartsIndex\nexpect rate 24\nexpect visible navbar\nexpect visible heaterchooser");
        // Closing a drawing opens a new index at its first question, where going back would bring
        // the old one with its choices.
        QVERIFY(host()->current() != first);
        QCOMPARE(index()->state(), PartsIndex::State::ChoosingLine);
        // Back brings the view as it was left; the nav bar stays shown.
        guide->navigator()->gobackto();
        run("expect page BurnerPartsCB\nexpect visible navbar\nexpect alpha b2 1");
        QVERIFY(info().startsWith("Cámara de combustión"));
        // A view that left the screen no longer watches its presses.
        auto *left = view();
        const QPointF at = left->dwg->pos();
        // The move is 80 by 100 units, far beyond the five that start a drag. A drawing that still
        // watched the stage would follow it.
        run("tap outBox\nexpect page PartsIndex\npress 320 600\nmove 400 700\ntick 2\nrelease 400 700\ntick "
            "40");
        // Comes before the two checks that read through left: it shows that the history still
        // holds the page the pointer refers to.
        QCOMPARE(guide->navigator()->history().A[7].page, static_cast<Page *>(left));
        QCOMPARE(left->dwg->pos(), at);
        QVERIFY(!left->isDragging());
        // Back on it, the nav bar lies over the drawing and takes its presses.
        run("back\nexpect page BurnerPartsCB\nhome\nexpect page splash_screen");
    }

    // The packaged lists: an array of entries in key order, each entry rows of
    // the four string members in file order, as many entries as the drawing
    // has keys; every key of every drawing lists its parts.
    void packagedLists_data()
    {
        QTest::addColumn<QString>("plist");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("groupLabel");
        const PartsCatalogue &catalogue = PartsCatalogue::packaged();
        // The rows come from the catalogue, so a list added there is tested without a change here.
        // Each list needs at least one size, whose group gives the label, and a drawing that
        // viewKindOf() knows.
        for (const PartsListEntry &l : catalogue.lists())
            QTest::newRow(qPrintable(l.file))
                << l.file << int(*viewKindOf(l.drawing)) << catalogue.label(l.sizes.first().second);
        // Seven lists for the first line, three water, one electrical and three burner, and ten
        // for the second, four, one and five. Update the number when a list is added or dropped.
        QCOMPARE(catalogue.lists().size(), 17);
    }
    void packagedLists()
    {
        QFETCH(QString, plist);
        QFETCH(int, kind);
        QFETCH(QString, groupLabel);
        // The file is read straight from the application's resources, so its contents are checked
        // independently of how the view loads them.
        QFile file(":/" + plist);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Text that is not JSON, or is no array, ends up as an empty array here, which the next
        // check rejects.
        const QJsonArray entries = QJsonDocument::fromJson(text).array();
        QVERIFY(!entries.isEmpty());
        openView(ViewKind(kind), plist, groupLabel, plist.startsWith("JSON/CB") ? "Corbelle" : "Solvanta");
        guide->state().workers.settle();
        // The art holds everything the view works with, and nothing is missing.
        QVERIFY(child("vectors"));
        QVERIFY(child("outBox"));
        QVERIFY2(g_diag.filter("has no").isEmpty(), qPrintable(g_diag.join('\n')));
        // Entries and hotspots belong together by position, so their counts have to agree: a
        // surplus on either side would leave a hotspot without parts or parts without a hotspot.
        const auto hotspots = view()->buttons()->childItems();
        QCOMPARE(entries.size(), hotspots.size());
        if (plist.contains("electrical"))
            QCOMPARE(entries.size(), plist.startsWith("JSON/CB") ? 17 : 20);
        int rows = 0;
        // n counts from 1 as the hotspot names do, and the array from 0: b4 shows the entry at
        // index 3.
        for (int n = 1; n <= entries.size(); ++n) {
            const QJsonArray entry = entries.at(n - 1).toArray();
            QVERIFY(!entry.isEmpty());
            for (int r = 0; r < entry.size(); ++r) {
                const QJsonObject row = entry.at(r).toObject();
                QCOMPARE(row.keys().size(), 4);
                // A lone row carries the bare number, "5"; several rows add a letter each, so an
                // entry 4 of three rows has the keys 4a, 4b and 4c.
                const QString key =
                    entry.size() == 1 ? QString::number(n) : QString::number(n) + QChar('a' + r);
                QCOMPARE(row.value("keynum").toString(), key);
                QCOMPARE(row.value("quantity").toString(), QStringLiteral("1"));
                QVERIFY(!row.value("part").toString().trimmed().isEmpty());
                ++rows;
            }
            QVERIFY2(findNamed(view()->buttons(), QStringLiteral("b%1").arg(n)),
                     qPrintable(QString::number(n)));
            run(QStringLiteral("tap b%1").arg(n));
            QVERIFY2(!info().isEmpty(), qPrintable(QStringLiteral("b%1").arg(n)));
        }
        // Members stand in the order the format gives them.
        static const QRegularExpression ordered("\\{\\s*\"keynum\"[^{}]*,\\s*\"quantity\"[^{}]*,\\s*\"part\"["
                                                "^{}]*,\\s*\"partnum\"\\s*:\\s*\"[^\"]*\"\\s*\\}");
        // QJsonObject sorts its keys, so the order of the members is lost once the text is parsed.
        // The raw text is searched for objects in the right order, and their number has to equal
        // the rows counted above.
        QCOMPARE(int(QString::fromUtf8(text).count(ordered)), rows);
    }

    // Every kit button of every view shows its overlay (or none) and its text.
    void everyKitOfEveryView_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("water") << int(ViewKind::WaterParts);
        QTest::newRow("electrical SV") << int(ViewKind::ElecPartsSV);
        QTest::newRow("electrical CB") << int(ViewKind::ElecPartsCB);
        QTest::newRow("burner SV") << int(ViewKind::BurnerPartsSV);
        QTest::newRow("burner CB") << int(ViewKind::BurnerPartsCB);
    }
    void everyKitOfEveryView()
    {
        QFETCH(int, kind);
        // The water view serves both lines and is tried here with a group of the first.
        const bool sv = ViewKind(kind) != ViewKind::ElecPartsCB && ViewKind(kind) != ViewKind::BurnerPartsCB;
        const ModelGroup group = sv ? QStringLiteral("SV333") : QStringLiteral("CB200");
        // The water list is given to each view, electrical and burner ones too; the kit texts must
        // not depend on it.
        openView(ViewKind(kind), "JSON/waterparts200Esp.json", modelGroupLabel(group),
                 sv ? "Solvanta" : "Corbelle");
        // Nothing is reset between kits, so each tap also has to clear what the kit before it
        // showed; a leftover overlay would raise the count below to 2.
        for (const DrawingLayout::Kit &kit : view()->layout().kits) {
            run(QStringLiteral("tap %1").arg(kit.button));
            QVERIFY2(info().contains(", part# "), qPrintable(kit.button));
            int shownOverlays = 0;
            for (const QString &overlay : view()->layout().overlays)
                shownOverlays += isShown(child(overlay));
            // A kit without an overlay for this group has to leave none visible; any other shows
            // exactly one.
            QCOMPARE(shownOverlays, kit.overlay(group).isEmpty() ? 0 : 1);
        }
    }
};

// Unlike a test without a GUI, this one needs a full application object, since the guide has a
// stage with a viewport that receives real events.
QTEST_MAIN(TestParts)
#include "tst_parts.moc"
