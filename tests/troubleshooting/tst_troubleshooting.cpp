/*
 * Drives the whole guide by script and holds its pages to tables written out here: text layers,
 * panel heights, tints, routes, titles, usage counts, chrome, word contrast and the drag and
 * spring of the scroll pop-up. A test starts from a new guide, acts on it through run and reads
 * the result through the accessors or the recorded usage keys. Links to an unregistered page are
 * walked by registering a StandIn under its name. StandIn pages write what they saw into a static
 * table that outlives the guide, so a test that reads it clears it first. Motion is stepped by
 * tick lines in the scripts, which lets spring positions be compared exactly.
 */
#include "guideharness.h"
#include "render/control.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/stage.h"
#include "procedures/common_one.h"
#include "procedures/man_reassemble.h"
#include "shell/contentlibrary.h"
#include "shell/guidestate.h"
#include "shell/pageregistry.h"
#include "shell/panelstack.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "shell/steppage.h"
#include "shell/validation.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QPointer>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace ardevo;

namespace {
// Ground colour expected in the scroll picture: two opposite corner pixels must equal it, and
// sampled pixels that differ from it count as drawing.
const QColor panelYellow(0xEF, 0xE8, 0xC7);

// Stands in for a page that another part of the guide provides, and notes
// what of the chrome was up when it came on screen.
class StandIn : public Page {
public:
    // The registered name is passed on to the page, so name() gives shown() the key to record
    // under.
    explicit StandIn(const QString &name) : Page(name) {}
    // The defaults describe a page that was not shown. Looking up an unrecorded name therefore
    // gives zero shows, and a test expecting one show fails instead of passing on two false flags.
    struct Seen {
        int shows = 0;
        bool navBar = false;
        bool goTo = false;
    };
    // Static because the registry makes the page on demand and the test holds no pointer to the
    // one that came on screen. Cleanup does not empty it.
    static inline QHash<QString, Seen> seen;

protected:
    // Runs as the page comes on screen, so it catches the chrome at that moment. Looking at the
    // chrome after the tap has finished could not tell whether it was cleared before or after the
    // page appeared.
    void shown() override
    {
        // Indexing creates the entry at the first showing. The reference stays good because
        // nothing else is inserted while it is held.
        Seen &s = seen[name()];
        ++s.shows;
        // The count adds up over showings, while the two flags are overwritten and describe the
        // latest one. Without a host the flags keep what they had.
        if (SHMAIN *h = host()) {
            s.navBar = h->isShown(SHMAIN::Chrome::NavBar);
            s.goTo = h->isShown(SHMAIN::Chrome::GoTo);
        }
    }
};

} // namespace

// Functions ending in _data fill the rows for the test of the same name. Qt Test calls init and
// cleanup around each row as well as around each plain test, so usage keys, registered StandIn
// pages and the chosen line do not carry over from one row to the next.
class TestTroubleshooting : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    // Null when the page on screen is of another class. The page belongs to the guide, so the
    // pointer must not be used once back has discarded that page.
    Man_reassemble *scroll() const { return dynamic_cast<Man_reassemble *>(host()->current()); }
    // The scroll tests expect two values: 12 at rest, and 50 from the press on. It falls back to
    // 12 when a spring ends or the page is left, but not on a release within the drawing.
    int rate() const { return guide->clock()->rate(); }
    // Read from the guide's state and not from a page, which is why it can still be checked after
    // home has discarded the pages.
    HeaterLine heaterpick() const { return guide->state().choices.heaterpick; }

    // True when the stand-in is the page registered under the name; a page
    // that has landed wins over it, and the walks go on against the real one.
    bool standIn(const QString &name)
    {
        PageRegistry &registry = guide->state().registry;
        // Adding under a free name only keeps a real page from being replaced, and lets the helper
        // be called again on the same guide without a second registration.
        if (!registry.has(name))
            registry.add(name, [name](GuideState &, const Route &) { return new StandIn(name); });
        // Whichever page the registry now makes under the name tells which kind is registered. The
        // probe is never put on screen, so it leaves no entry in the seen table, and it is deleted
        // on return.
        std::unique_ptr<Page> probe(registry.create(name));
        return dynamic_cast<StandIn *>(probe.get()) != nullptr;
    }

    // Taps every control of the page on screen in turn, each leading to its
    // target (where that page is registered), and back.
    void everyControlLeadsOn(const QString &page)
    {
        // The routes come from the loaded row, so a control added to a document is walked without
        // a change here. The page must already be on screen when this is called.
        const PageRow *r = guide->state().content.row(page);
        QVERIFY(r);
        for (const ControlRoute &c : r->controls) {
            // Takes the first target where a control lists several. With no target, value(0) gives
            // an empty name where indexing would read out of range.
            const QString target = c.targets.value(0);
            // A control whose page is not registered leaves the guide where it is, so expecting
            // its target would fail; it is passed over.
            if (!guide->state().registry.has(target))
                continue;
            // Going back after each tap brings the next control within reach, and also shows that
            // the page's controls still answer after a return.
            run(QStringLiteral("tap %1\nexpect page %2\nback\nexpect page %3").arg(c.control, target, page));
        }
    }

private slots:
    void init() { start(); }

    void cleanup() { stop(); }

    // One row for each document, so a problem is reported under the family it belongs to and the
    // remaining documents are still tried.
    void familyTablesValidate_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("entry questions") << "entry.page";
        QTest::newRow("air flow switch") << "afs1.page";
        QTest::newRow("shorted air flow switch") << "afs4.page";
        QTest::newRow("illustration pop-ups") << "popups.page";
        QTest::newRow("gas shutoff") << "ags.page";
        QTest::newRow("high limit") << "hls.page";
        QTest::newRow("stack flue sensor") << "sfs.page";
        QTest::newRow("blower") << "blow14.page";
        QTest::newRow("no indication") << "nd5.page";
        QTest::newRow("service system") << "ss13.page";
    }

    void familyTablesValidate()
    {
        QFETCH(QString, document);
        // An empty list of problems says something only about a document that was loaded, so its
        // presence is checked first.
        QVERIFY(guide->state().content.documents().contains(document));
        // Joined with line breaks, so that one failure shows all the problems reported for the
        // document and not just the first.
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
        // The page name doubles as the row's tag, so a failure names the page and a single page
        // can be run by itself from the command line.
        auto row = [](const char *p, const char *l, const char *panels, const char *controls) {
            QTest::newRow(p) << QString::fromUtf8(p) << QString::fromUtf8(l) << QString::fromUtf8(panels)
                             << QString::fromUtf8(controls);
        };
        // The panels text is the count, one height fewer than the count, then a tint for each
        // panel. Here that is 2 panels, the single height 513, and tints Y and G; a page of 4
        // panels has 3 heights and 4 tints.
        row("common_one", "common1txtpix", "2 513 Y G", "btn1>common_two btn2>common_two");
        // A slash separates the targets of one control. Which of the two tap1btn opens depends on
        // the chosen line: SHELL1 after btn1 of common_one, SHELL2 when nothing was chosen.
        row("common_two", "common2txt", "2 195 P G",
            "tap1btn>SHELL1/SHELL2 SHbtn>common_three SSbtn>SS13_one NONEbtn>common_six");
        row("common_three", "common3txt", "1 G", "oldboardbtn>common_five newboardbtn>common_four");
        row("common_four", "common4txt", "2 144 G G",
            "AGSbtn>AGS3_one AFSbtn>AFS1_one HLSbtn>HLS6_one SFSbtn>SFS9_one IGNbtn>AFS4_one "
            "one26btn>THERM11_one E01btn>THERM12_one");
        row("common_five", "common5txt", "1 G",
            "AGSbtn>AGS3_one AFSbtn>AFS1_one HLSbtn>HLS6_one SFSbtn>SFS9_one Nonebtn>AFS4_one "
            "TFbtn>THERM12_one");
        row("common_six", "common6txt", "2 440 G P", "one26btn>THERM11_one NONEbtn>ND5_one");
        // Empty controls text marks an end page. It is a demand, not an omission: the test fails
        // if the document gives such a page any control.
        row("SHELL1", "Shell1txt", "1 Y", "");
        row("SHELL2", "Shell2txt", "1 Y", "nextbtn>SHELL3");
        row("SHELL3", "Shell3txt", "1 Y", "");
        row("AFS1_one", "one1txt", "3 161 453 G Y G",
            "closedbtn>AFS1_two openbtn>AFS1_five nobtn>BLOW14_one");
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
        // First sheet of a two-sheet pop-up. The second sheet has no control of its own, so the
        // way out is back twice, which backFromPopUps allows for with its secondSheet column.
        row("TH_thermreg1", "TH3_4a", "1 Y", "nextbtn>TH_thermreg2");
        row("TH_thermreg2", "TH3_4b", "1 Y", "");
        row("TH_pullblower1", "THpb_a", "2 325 Y Y", "nextbtn>TH_pullblower2");
        row("TH_pullblower2", "THpb_b", "2 391 Y Y", "");
        row("Man_reassemble", "Reassemble", "1 Y", "");
        row("AGS3_one", "three1txt", "4 297 158 256 Y Y P G",
            "tap1btn>Bootup yesbtn>AGS3_two nobtn>AGS2_two");
        row("AGS3_two", "three2txt", "4 495 106 179 P Y Y Y", "nextbtn>AGS3_three");
        row("AGS3_three", "three3txt", "3 364 289 Y Y Y", "nextbtn>AGS3_four");
        // The pop-up control is called tap1 on this page and tap1btn on others. Names are compared
        // letter for letter, so the two must not be evened out in the table alone.
        row("AGS3_four", "three4txt", "3 171 281 Y P G",
            "yesbtn>AGS3_eight nobtn>AGS3_five tap1>TH_thermreg1");
        row("AGS3_five", "three5txt", "1 B", "nextbtn>AGS3_six");
        row("AGS3_six", "three6txt", "2 318 G B", "nobtn>AGS3_eight");
        row("AGS3_seven", "three7txt", "3 241 329 Y Y Y",
            "tap1btn>Boltseq tap2btn>Man_reassemble nextbtn>AGS3_ten");
        row("AGS3_eight", "three8txt", "3 414 77 P Y Y", "nextbtn>AGS3_nine");
        row("AGS3_nine", "three9txt", "3 295 333 Y Y P", "tap1>video_manifold nextbtn>AGS3_seven");
        row("AGS3_ten", "three10txt", "1 B", "");
        row("AGS2_two", "two2txt", "2 636 P Y", "nextbtn>AGS2_three");
        row("AGS2_three", "two3txt", "3 585 157 Y Y G", "openbtn>AGS2_four closedbtn>AGS2_five");
        row("AGS2_four", "two4txt", "1 B", "");
        row("AGS2_five", "two5txt", "3 120 585 Y Y G", "openbtn>AGS2_six closedbtn>AGS2_seven");
        row("AGS2_six", "two6txt", "1 B", "");
        row("AGS2_seven", "two7txt", "1 Y", "nextbtn>AGS2_eight");
        row("AGS2_eight", "two8txt", "1 B", "");
        row("HLS6_one", "six1txt", "3 105 619 Y P G", "onebtn>HLS6_two twobtn>HLS7_two");
        row("HLS6_two", "six2txt", "3 128 381 Y Y G", "closedbtn>HLS6_three openbtn>HLS6_six");
        row("HLS6_three", "six3txt", "3 113 358 Y Y G", "closedbtn>HLS6_four openbtn>HLS6_seven");
        row("HLS6_four", "six4txt", "3 221 219 Y G B", "yesbtn>HLS6_five");
        row("HLS6_five", "six5txt", "1 B", "");
        row("HLS6_six", "six6txt", "1 B", "");
        row("HLS6_seven", "six7txt", "2 231 Y B", "");
        row("HLS7_two", "seven2txt", "3 380 347 P Y Y", "nextbtn>HLS7_three");
        row("HLS7_three", "seven3txt", "4 154 277 113 Y Y Y G",
            "yesbtn>HLS7_five nobtn>HLS7_four tap1>TH_thermreg1");
        row("HLS7_four", "seven4txt", "1 B", "");
        row("HLS7_five", "seven5txt", "3 446 216 P Y Y", "nextbtn>HLS7_six");
        row("HLS7_six", "seven6txt", "3 250 358 Y Y Y",
            "tap1btn>video_manifold tap2btn>HLS7_eight nextbtn>HLS7_seven");
        row("HLS7_seven", "seven7txt", "2 456 Y B", "tap1btn>Man_reassemble tap2btn>Boltseq");
        row("HLS7_eight", "seven8txt", "1 B", "tap1btn>heatexchangertable");
        row("SFS9_one", "nine1txt", "4 269 200 153 G P Y Y", "nextbtn>SFS9_two E06btn>SFS10_one");
        row("SFS9_two", "nine2txt", "2 246 Y G", "nobtn>SFS9_three yesbtn>SFS9_eighteen");
        row("SFS9_three", "nine3txt", "2 448 Y G", "nobtn>SFS9_four yesbtn>SFS9_nineteen");
        row("SFS9_four", "nine4txt", "4 285 157 167 P Y Y Y", "nextbtn>SFS9_five");
        row("SFS9_five", "nine5txt", "3 225 328 Y P G", "nobtn>SFS9_six yesbtn>SFS9_eighteen");
        row("SFS9_six", "nine6txt", "3 308 270 G G B",
            "tap1btn>TH_thermreg1 nobtn>SFS9_seven yesbtn>SFS9_seventeen nextbtn>SFS9_twenty");
        row("SFS9_seven", "nine7txt", "3 490 211 P G Y", "yesbtn>SFS9_eight nextbtn>SFS9_sixteen");
        row("SFS9_eight", "nine8txt", "4 155 105 345 Y Y Y G",
            "yesbtn>SFS9_ten nobtn>SFS9_nine tap1>TH_thermreg1");
        row("SFS9_nine", "nine9txt", "1 B", "");
        row("SFS9_ten", "nine10txt", "2 626 Y G",
            "nobtn>SFS9_twelve yesbtn>SFS9_eleven tap1btn>video_manifold");
        row("SFS9_eleven", "nine11txt", "1 B", "");
        row("SFS9_twelve", "nine12txt", "2 430 Y G",
            "yesbtn>SFS9_thirteen nobtn>SFS9_fourteen tap1btn>video_manifold");
        row("SFS9_thirteen", "nine13txt", "1 B", "tap1btn>Boltseq");
        row("SFS9_fourteen", "nine14txt", "4 342 179 258 Y G B B",
            "tap1btn>TH_pullblower1 nextbtn>SFS9_fifteen");
        row("SFS9_fifteen", "nine15txt", "2 214 Y B", "");
        row("SFS9_sixteen", "nine16txt", "1 B", "");
        row("SFS9_seventeen", "nine17txt", "1 B", "");
        row("SFS9_eighteen", "nine18txt", "1 B", "");
        row("SFS9_nineteen", "nine19txt", "1 B", "");
        row("SFS9_twenty", "nine20txt", "1 B", "");
        row("SFS10_one", "ten1txt", "4 250 167 124 G P Y Y", "SFSwitchbtn>SFS10_six nextbtn>SFS10_two");
        row("SFS10_two", "ten2txt", "3 184 413 Y P G", "normalbtn>SFS10_three closedbtn>SFS10_four");
        row("SFS10_three", "ten3txt", "2 196 Y G", "nobtn>SFS10_five yesbtn>SFS10_ten");
        row("SFS10_four", "ten4txt", "2 135 P B", "");
        row("SFS10_five", "ten5txt", "1 B", "");
        row("SFS10_six", "ten6txt", "2 657 Y Y", "nextbtn>SFS10_seven");
        row("SFS10_seven", "ten7txt", "3 561 132 Y Y G", "SF0btn>SFS10_nine SF1btn>SFS10_eight");
        row("SFS10_eight", "ten8txt", "3 435 252 P Y Y", "nextbtn>SFS9_twenty");
        row("SFS10_nine", "ten9txt", "1 B", "");
        row("SFS10_ten", "ten10txt", "1 B", "");
        row("BLOW14_one", "fourteen1txt", "4 155 155 177 Y P Y Y", "nextbtn>BLOW14_two");
        // Two controls may share a target. They are still listed apart, because the comparison is
        // by control and target together.
        row("BLOW14_two", "fourteen2txt", "2 220 G G",
            "twofortybtn>BLOW14_five yesbtn>BLOW14_five nobtn>BLOW14_four");
        row("BLOW14_four", "fourteen4txt", "1 Y", "nextbtn>BLOW14_twentyseven");
        row("BLOW14_five", "fourteen5txt", "2 310 G B", "yesbtn>BLOW14_six");
        row("BLOW14_six", "fourteen6txt", "2 663 Y G", "yesbtn>BLOW14_seven nobtn>BLOW14_nine");
        row("BLOW14_seven", "fourteen7txt", "3 116 551 Y Y G", "yesbtn>BLOW14_nineteen nobtn>BLOW14_eight");
        row("BLOW14_eight", "fourteen8txt", "2 677 Y G", "yesbtn>BLOW14_thirteen nobtn>BLOW14_twelve");
        row("BLOW14_nine", "fourteen9txt", "2 677 Y G", "yesbtn>BLOW14_ten nobtn>BLOW14_eleven");
        row("BLOW14_ten", "fourteen10txt", "1 B", "");
        row("BLOW14_eleven", "fourteen11txt", "1 B", "");
        row("BLOW14_twelve", "fourteen12txt", "2 745 Y G", "yesbtn>BLOW14_fourteen nobtn>BLOW14_fifteen");
        row("BLOW14_thirteen", "fourteen13txt", "1 B", "");
        row("BLOW14_fourteen", "fourteen14txt", "1 B", "");
        row("BLOW14_fifteen", "fourteen15txt", "2 544 Y G", "yesbtn>BLOW14_seventeen nobtn>BLOW14_eleven");
        row("BLOW14_seventeen", "fourteen17txt", "1 B", "");
        row("BLOW14_nineteen", "fourteen19txt", "4 163 124 127 P Y Y Y", "nextbtn>BLOW14_twenty");
        row("BLOW14_twenty", "fourteen20txt", "4 124 127 470 Y Y Y G",
            "yesbtn>BLOW14_twentytwo nobtn>BLOW14_twentyone");
        row("BLOW14_twentyone", "fourteen21txt", "1 B", "");
        row("BLOW14_twentytwo", "fourteen22txt", "2 679 Y G",
            "yesbtn>BLOW14_twentyfour nobtn>BLOW14_twentythree");
        row("BLOW14_twentythree", "fourteen23txt", "3 136 490 Y Y Y", "nextbtn>BLOW14_twentysix");
        row("BLOW14_twentyfour", "fourteen24txt", "1 B", "nextbtn>BLOW14_twentysix");
        row("BLOW14_twentysix", "fourteen26txt", "1 B", "");
        row("BLOW14_twentyseven", "fourteen27txt", "1 B", "");
        row("ND5_one", "five1txt", "4 342 121 255 G B G Y", "nextbtn>ND5_two nobtn>ND5_three");
        row("ND5_two", "five2txt", "3 493 250 Y Y Y", "nextbtn>ND5_three");
        row("ND5_three", "five3txt", "4 235 138 161 Y G B Y", "nextbtn>ND5_four");
        row("ND5_four", "five4txt", "3 215 355 G G G",
            "zerobtn>ND5_seven yes1btn>ND5_eight no1btn>ND5_five yes2btn>ND5_eight no2btn>ND5_six");
        row("ND5_five", "five5txt", "3 230 197 Y G B", "nobtn>ND5_eight");
        row("ND5_six", "five6txt", "3 190 200 Y G B", "nobtn>ND5_eight");
        row("ND5_seven", "five7txt", "2 235 P B", "");
        row("ND5_eight", "five8txt", "2 725 Y G", "twentyfourbtn>ND5_thirteen zerobtn>ND5_nine");
        row("ND5_nine", "five9txt", "2 725 Y G", "twentyfourbtn>ND5_eleven zerobtn>ND5_ten");
        row("ND5_ten", "five10txt", "2 723 Y G",
            "onetwentybtn>ND5_twelve twofourtybtn>ND5_twelve zerobtn>ND5_seventeen");
        row("ND5_eleven", "five11txt", "1 B", "");
        row("ND5_twelve", "five12txt", "1 B", "");
        row("ND5_thirteen", "five13txt", "2 601 Y G",
            "onebtn>ND5_sixteen bothbtn>ND5_fourteen neitherbtn>ND5_eighteen");
        row("ND5_fourteen", "five14txt", "2 676 Y G", "twentyfourbtn>ND5_fifteen zerobtn>ND5_nineteen");
        row("ND5_fifteen", "five15txt", "2 620 Y G", "yesbtn>ND5_twenty nobtn>ND5_twentyone");
        row("ND5_sixteen", "five16txt", "1 B", "");
        row("ND5_seventeen", "five17txt", "1 B", "");
        row("ND5_eighteen", "five18txt", "2 676 Y G", "twentyfourbtn>ND5_twentytwo zerobtn>ND5_twentyone");
        row("ND5_nineteen", "five19txt", "1 B", "");
        row("ND5_twenty", "five20txt", "1 B", "");
        row("ND5_twentyone", "five21txt", "1 B", "");
        row("ND5_twentytwo", "five22txt", "1 B", "");
        row("SS13_one", "thirteen1txt", "4 198 172 116 Y P Y P", "nextbtn>SS13_two");
        row("SS13_two", "thirteen2txt", "2 335 Y Y", "nextbtn>SS13_three");
        row("SS13_three", "thirteen3txt", "2 193 P G", "onetwentybtn>SS13_four twofortybtn>SS13_fifteen");
        row("SS13_four", "thirteen4txt", "3 249 264 G Y Y", "BPbtn>SS13_seven nextbtn>SS13_six");
        row("SS13_six", "thirteen6txt", "1 B", "");
        row("SS13_seven", "thirteen7txt", "2 453 Y G",
            "onetermbtn>SS13_ten bothtermbtn>SS13_nine notermbtn>SS13_eight");
        row("SS13_eight", "thirteen8txt", "1 B", "");
        row("SS13_nine", "thirteen9txt", "3 222 453 P Y G", "twentyfourbtn>SS13_eleven zerobtn>SS13_twelve");
        row("SS13_ten", "thirteen10txt", "3 178 468 P Y G", "yesbtn>SS13_thirteen nobtn>SS13_fourteen");
        row("SS13_eleven", "thirteen11txt", "1 B", "");
        row("SS13_twelve", "thirteen12txt", "1 B", "");
        // Leads out of the family to the second entry question, past common_one where the line is
        // chosen. That is how a run can reach common_two with no line set.
        row("SS13_thirteen", "thirteen13txt", "1 B", "contbtn>common_two");
        row("SS13_fourteen", "thirteen14txt", "1 B", "");
        row("SS13_fifteen", "thirteen15txt", "1 Y", "nextbtn>SS13_seven");
    }

    void rowsFollowTheFamilyTables()
    {
        QFETCH(QString, page);
        QFETCH(QString, layer);
        QFETCH(QString, panels);
        QFETCH(QString, controls);
        const PageRow *r = guide->state().content.row(page);
        // Stops a page unknown to the content here, before the row is read through a null pointer.
        QVERIFY2(r, qPrintable(page));
        QCOMPARE(r->textlayer, layer);
        // Rebuilds the table's text from the loaded row, so one comparison covers count, heights
        // and tints, and a failure prints both in the same form.
        QStringList got{QString::number(r->panels)};
        // Room for three heights, which goes with at most four panels, since the loop reads one
        // fewer than the panel count.
        const std::array<qreal, 3> &heights = r->heights;
        // For AFS1_one, with 3 panels, this reads heights 161 and 453 and then the tints G, Y, G,
        // giving "3 161 453 G Y G". Whole heights print without decimals, so a height of 161.5
        // would show up as a difference.
        for (int i = 0; i < r->panels - 1; ++i)
            got << QString::number(heights[i]);
        for (int i = 0; i < r->panels; ++i)
            got << r->tints[i];
        QCOMPARE(got.join(QLatin1Char(' ')), panels);
        // Each control becomes "name>target", with several targets joined by a slash as in the
        // table.
        QStringList pairs;
        for (const ControlRoute &c : r->controls)
            pairs << c.control + QLatin1Char('>') + c.targets.join(QLatin1Char('/'));
        // The table's controls come first, in its order, each to its page. A
        // document may add a path the table lacks (an "other value", a check
        // before a part is condemned): a control after them, leading within
        // the family. An end page stays an end page.
        const QStringList table = controls.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Cuts the document's list to the table's length before comparing, so additions behind the
        // table's controls pass, while a control that is absent, renamed or out of order does not.
        QCOMPARE(pairs.mid(0, table.size()).join(QLatin1Char(' ')), controls);
        // For an empty table the comparison above sets nothing against nothing and cannot fail.
        // This check is what keeps an end page free of controls.
        QVERIFY2(!table.isEmpty() || pairs.isEmpty(), qPrintable(pairs.join(QLatin1Char(' '))));
        // The underscore is kept as part of the prefix: AFS1_one gives "AFS1_", which a target in
        // a family called AFS10 would not match.
        const QString family = page.section(QLatin1Char('_'), 0, 0) + QLatin1Char('_');
        // Starts behind the table's controls, so the routes of the table itself may cross
        // families, as AFS1_one does to BLOW14_one. An added control must keep all its targets
        // inside.
        for (const ControlRoute &c : r->controls.mid(table.size()))
            for (const QString &t : c.targets)
                QVERIFY2(t.startsWith(family), qPrintable(c.control + QLatin1String(" leads to ") + t));
    }

    // Every page of these families carries its family's title (or none), the
    // one-panel pages with a forward control included, and none is counted.
    void familyTitleOnEveryPageAndNoCount_data()
    {
        // The title is compared as it stands. An empty one is an expectation too: the bar must
        // show no title on those pages.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("title");
        QTest::newRow("blower") << "blow14.page"
                                << "Ventilador";
        QTest::newRow("no indication") << "nd5.page"
                                       << "";
        QTest::newRow("service system") << "ss13.page"
                                        << "Service System";
    }

    void familyTitleOnEveryPageAndNoCount()
    {
        QFETCH(QString, document);
        QFETCH(QString, title);
        // Counts the pages that matched, because a document name that fits no row would otherwise
        // pass without opening anything.
        int pages = 0;
        for (const PageRow &row : guide->state().content.rows()) {
            if (row.source.document != document)
                continue;
            ++pages;
            // The pages are opened one after another in the same guide, so each title has to
            // replace the one before. The quotes let the script carry an empty title.
            run(QStringLiteral("open %1\nexpect page %1\nexpect title \"%2\"").arg(row.name, title));
        }
        QVERIFY(pages > 0);
        // Checked once after the whole walk. The first pages of these families are included, in
        // contrast to AFS1_one or AFS4_one, whose showing is counted.
        QVERIFY2(usage.keys.isEmpty(), qPrintable(usage.keys.join(QLatin1Char(','))));
    }

    // The four flags are independent fields of a row. In these rows wiringOnce and wiringFirstShow
    // are never both set, and common_one is the one page with textEachShow.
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
        QTest::newRow("SS13_thirteen") << "SS13_thirteen" << true << false << false << false;
        QTest::newRow("SS13_fifteen") << "SS13_fifteen" << true << false << false << false;
    }

    // Compares the loaded rows and opens no page, so a failure here points at the document or its
    // reading and not at how a page acts on the flags.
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
        // Confirms the starting point first. Opening common_two directly skips the page where a
        // line is chosen, so the sheet that follows is the one for no choice.
        QCOMPARE(heaterpick(), HeaterLine::None);
        run("open common_two\ntap tap1btn\nexpect page SHELL2");
    }

    void lineChoiceOutlivesThePages()
    {
        // The second button sets one line, and a later run through the first button must overwrite
        // it.
        run("tap btn1\ntap btn2\nexpect page common_two");
        QCOMPARE(heaterpick(), HeaterLine::Corbelle);
        // Ends on the first line on purpose: its sheet, SHELL1, differs from the one opened with
        // no choice, so the last step cannot pass if home had reset the choice.
        run("home\ntap btn1\ntap btn1");
        QCOMPARE(heaterpick(), HeaterLine::Solvanta);
        // Home discarded the pages; the choice is the class's, not a page's.
        run("home\nopen common_two\ntap tap1btn\nexpect page SHELL1");
    }

    void firstPagesCountAgainOnBack()
    {
        run("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn");
        // Four taps across the entry questions and still no key, so the first key seen next must
        // come from the family's first page.
        QVERIFY2(usage.keys.isEmpty(), qPrintable(usage.keys.join(QLatin1Char(','))));
        run("tap AFSbtn\nexpect page AFS1_one");
        // The key is the family prefix with its underscore, not the full page name.
        QCOMPARE(usage.keys, QStringList{QStringLiteral("AFS1_")});
        run("tap closedbtn\nexpect page AFS1_two");
        // Going on within the family adds nothing; the list still holds the one entry.
        QCOMPARE(usage.keys.size(), 1);
        run("back\nexpect page AFS1_one");
        // Back shows the same first page again and a second equal key is added. Counting follows
        // showings and not visits to a family.
        QCOMPARE(usage.keys, (QStringList{QStringLiteral("AFS1_"), QStringLiteral("AFS1_")}));
        // This back leaves AFS1_one for common_four, from which another family is entered. Only
        // the last key is compared, since the earlier ones were checked above.
        run("back\ntap IGNbtn\nexpect page AFS4_one");
        QCOMPARE(usage.keys.last(), QStringLiteral("AFS4_"));
        // Pop-ups count nothing.
        usage.keys.clear();
        // The recorder's list was emptied just before, so a key found here can only come from
        // opening these pop-ups.
        run("open Airtubeconnections\nopen TH_pullblower1\nopen Man_reassemble\nopen Boltseq");
        QVERIFY(usage.keys.isEmpty());
    }

    // A control whose page has not landed does nothing, and takes nothing
    // of the chrome away with it.
    void chartLinkBeforeTheChartExists()
    {
        // The case exists only while no chart is registered. A StandIn from another test cannot
        // trigger the skip, because each test has its own guide and registry.
        if (guide->state().registry.has(QStringLiteral("heatexchangertable")))
            QSKIP("the chart is registered");
        // Chrome is checked on both sides of the tap. With a chart registered, this same control
        // hides the bar and the go-to button, so a hand-off that finds no page must be noticed
        // before anything is hidden.
        run("open HLS7_eight\nexpect visible go2btn\nexpect visible navbar\ntap tap1btn\nexpect page "
            "HLS7_eight");
        run("expect visible go2btn\nexpect visible navbar");
    }

    // The high limit page clears the chrome before the chart comes up, shows
    // the go-to button at every showing, and opens the chart again after it.
    void heatExchangerPageOfTheHighLimit()
    {
        // Remembers whether the recording page is in use, because a real chart leaves no entry in
        // the seen table.
        const bool recording = standIn(QStringLiteral("heatexchangertable"));
        // The table is shared by all tests in the process, and an earlier showing would spoil the
        // count of exactly one expected below.
        StandIn::seen.clear();
        // Reached by way of HLS7_six, so that page lies beneath in the history for the final back.
        run("open HLS7_six\ntap tap2btn\nexpect page HLS7_eight\nexpect title HLS con ignición");
        QVERIFY(host()->isShown(SHMAIN::Chrome::GoTo));
        run("tap tap1btn\nexpect page heatexchangertable\nexpect title \"\"");
        // These two checks show that the chrome is gone once the chart is up. The recorded flags
        // further down add that it was gone before the chart appeared.
        QVERIFY(!host()->isShown(SHMAIN::Chrome::NavBar));
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        if (recording) {
            // Taken as a copy. If the chart page was never shown, this is a default entry and the
            // comparison of shows fails.
            const StandIn::Seen seen = StandIn::seen.value(QStringLiteral("heatexchangertable"));
            QCOMPARE(seen.shows, 1);
            QVERIFY2(!seen.navBar && !seen.goTo, "the chrome was still up when the chart came on screen");
        }
        // What the chart does when it closes.
        host()->setShown(SHMAIN::Chrome::NavBar, true);
        // Goes back through the navigator as the chart would on closing. Only the bar was restored
        // by hand, so the go-to button expected next has to come from the return to HLS7_eight.
        guide->navigator()->gobackto();
        run("expect page HLS7_eight\nexpect visible go2btn\nexpect visible navbar\nexpect title HLS con "
            "ignición");
        // The second trip proves that the page clears the bar at each tap and not just at the
        // first.
        run("tap tap1btn\nexpect page heatexchangertable");
        QVERIFY(!host()->isShown(SHMAIN::Chrome::NavBar));
        host()->setShown(SHMAIN::Chrome::NavBar, true);
        guide->navigator()->gobackto();
        // An ordinary back from HLS7_eight must bring up HLS7_six with the go-to button shown and
        // its control still leading on.
        run("back\nexpect page HLS7_six\nexpect visible go2btn\ntap tap2btn\nexpect page HLS7_eight");
    }

    // Walks two pages that treat the chrome differently. AFS1_eleven hides the go-to button and
    // leaves the navigation bar, while AFS4_six hides both.
    void heatExchangerChartLinks()
    {
        // The chart comes with the viewers; until then a stand-in page lets the
        // links be walked. A registered chart wins over the stand-in.
        standIn(QStringLiteral("heatexchangertable"));

        // Hidden at the start, so seeing it after the page opens is the page's doing.
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        run("open AFS1_eleven\nexpect visible go2btn\ntap tap1btn\nexpect page heatexchangertable");
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        QVERIFY(host()->isShown(SHMAIN::Chrome::NavBar));
        // The bar was not hidden on this path, so it needs no restoring before the return, unlike
        // after AFS4_six.
        guide->navigator()->gobackto();
        run("expect page AFS1_eleven\nexpect visible go2btn\ntap tap1btn\nexpect page heatexchangertable");

        // Opened on top of the chart, with the bar still up, so its disappearance below is due to
        // AFS4_six.
        run("open AFS4_six\nexpect visible go2btn\ntap tap1btn\nexpect page heatexchangertable");
        QVERIFY(!host()->isShown(SHMAIN::Chrome::GoTo));
        QVERIFY(!host()->isShown(SHMAIN::Chrome::NavBar));
        // What the chart does when it closes.
        host()->setShown(SHMAIN::Chrome::NavBar, true);
        guide->navigator()->gobackto();
        // Tapping again after the return shows that the link still works on the page that was kept
        // in the history.
        run("expect page AFS4_six\nexpect visible go2btn\nexpect visible navbar\ntap tap1btn");
        run("expect page heatexchangertable");
    }

    // Leaving a family and coming back: each first page is counted every
    // time it comes on screen, the page it crosses to under its own key; the
    // title follows the family of the page on screen.
    void crossingsTitlesAndCounts_data()
    {
        QTest::addColumn<QString>("reach"); // script that shows the page crossed from
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("fromTitle");
        QTest::addColumn<QString>("fromKey"); // counted on showing `from`, or empty
        QTest::addColumn<QString>("cross");   // control of `from`
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("toTitle");
        QTest::addColumn<QString>("toKey");
        // Ends in a line break so that a row can append its own last tap as the next script line.
        const QString board = QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\n");
        QTest::newRow("gas shutoff") << board + "tap AGSbtn"
                                     << "AGS3_one"
                                     << "AGS con ignición"
                                     << "AGS3_"
                                     << "nobtn"
                                     << "AGS2_two"
                                     << "AGS sin ignición"
                                     << "AGS2_";
        QTest::newRow("high limit") << board + "tap HLSbtn"
                                    << "HLS6_one"
                                    << "HLS sin ignición"
                                    << "HLS6_"
                                    << "twobtn"
                                    << "HLS7_two"
                                    << "HLS con ignición"
                                    << "HLS7_";
        // The second key is expected as SFS10 without an underscore, unlike the others. Keys are
        // compared exactly, so the difference matters.
        QTest::newRow("E05 to E06") << board + "tap SFSbtn"
                                    << "SFS9_one"
                                    << "SFS con E05"
                                    << "SFS9_"
                                    << "E06btn"
                                    << "SFS10_one"
                                    << "SFS con E06"
                                    << "SFS10";
        // Starts in the middle of a family. Neither page is a first page, so both keys are empty
        // and the usage list must stay empty through all the crossings.
        QTest::newRow("E06 to E05") << "open SFS10_seven\ntap SF1btn"
                                    << "SFS10_eight"
                                    << "SFS con E06"
                                    << ""
                                    << "nextbtn"
                                    << "SFS9_twenty"
                                    << "SFS con E05"
                                    << "";
    }

    void crossingsTitlesAndCounts()
    {
        QFETCH(QString, reach);
        QFETCH(QString, from);
        QFETCH(QString, fromTitle);
        QFETCH(QString, fromKey);
        QFETCH(QString, cross);
        QFETCH(QString, to);
        QFETCH(QString, toTitle);
        QFETCH(QString, toKey);
        // Leaves out empty names. For the row with no keys the expected list is then truly empty,
        // not a list holding two empty strings.
        auto keys = [](std::initializer_list<QString> list) {
            QStringList out;
            for (const QString &k : list)
                if (!k.isEmpty())
                    out << k;
            return out;
        };
        run(reach);
        run(QStringLiteral("expect page %1\nexpect title %2").arg(from, fromTitle));
        // The whole list is compared at each stage, so an extra or misplaced key fails at the step
        // that caused it. For the gas shutoff row it grows from AGS3_ to AGS3_, AGS2_, then gains
        // AGS3_ on back and AGS2_ on the second crossing.
        QCOMPARE(usage.keys, keys({fromKey}));
        run(QStringLiteral("tap %1\nexpect page %2\nexpect title %3").arg(cross, to, toTitle));
        QCOMPARE(usage.keys, keys({fromKey, toKey}));
        run(QStringLiteral("back\nexpect page %1\nexpect title %2").arg(from, fromTitle));
        QCOMPARE(usage.keys, keys({fromKey, toKey, fromKey}));
        // The same page object, its controls live: the crossing is taken again.
        run(QStringLiteral("tap %1\nexpect page %2\nexpect title %3").arg(cross, to, toTitle));
        QCOMPARE(usage.keys, keys({fromKey, toKey, fromKey, toKey}));
        // Home belongs to no family, so the title of the last page must not linger there.
        run("home\nexpect title \"\"");
    }

    // Words stand on their panel's tint at 4.5:1 or better: safety lines on
    // the blue end pages are where a red falls short first. Button labels
    // and light words sit on their own grounds and are left out.
    void wordsReadOnTheirTint_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("gas shutoff") << "ags.page";
        QTest::newRow("high limit") << "hls.page";
        QTest::newRow("stack flue sensor") << "sfs.page";
    }

    void wordsReadOnTheirTint()
    {
        QFETCH(QString, document);
        // Relative luminance of a colour, from 0 for black to 1 for white. The channels are made
        // linear before weighting, since colour values are not proportional to light.
        auto luminance = [](const QColor &c) {
            auto lin = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        // The lighter colour goes on top whichever way round the two are given. Black on white
        // gives 1.05 / 0.05, or 21, and two equal colours give 1.
        auto contrast = [&](const QColor &a, const QColor &b) {
            const qreal la = luminance(a), lb = luminance(b);
            return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
        };
        // Declared outside the loop, so it outlives the pages that are placed in it one at a time.
        QGraphicsScene scene;
        int checked = 0;
        for (const PageRow &row : guide->state().content.rows()) {
            if (row.source.document != document)
                continue;
            // Made straight from the registry and not opened through the navigator, so neither
            // history nor usage counts are touched.
            std::unique_ptr<Page> page(guide->state().registry.create(row.name));
            auto *step = dynamic_cast<StepPage *>(page.get());
            // A page of another kind, or one with no text layer, would offer no words to check, so
            // it counts as a failure here.
            QVERIFY2(step && step->textlayer, qPrintable(row.name));
            scene.addItem(page.get());
            const QList<QRectF> bands = step->bands();
            // Walks the layer's whole tree with an explicit stack. The order of visits does not
            // matter, as each label is judged by itself.
            QList<QGraphicsItem *> stack{step->textlayer};
            while (!stack.isEmpty()) {
                QGraphicsItem *at = stack.takeLast();
                // Skipping before the children are pushed leaves out everything inside a control,
                // not just the control item.
                if (auto *obj = at->toGraphicsObject(); obj && qobject_cast<Control *>(obj))
                    continue;
                stack += at->childItems();
                auto *label = dynamic_cast<Label *>(at);
                // Light words are told by luminance above 0.5, so white, at 1, is left out and
                // dark red is kept.
                if (!label || label->text().isEmpty() || luminance(label->defaultTextColor()) > 0.5)
                    continue;
                // Labels may sit several items deep, so the centre is mapped to the page's
                // coordinates, the ones the bands are compared in.
                const qreal y = label->mapToItem(step, label->boundingRect().center()).y();
                for (int i = 0; i < bands.size(); ++i) {
                    // Both edges are inclusive. A centre lying exactly on a shared edge is
                    // measured against both tints and has to read on either.
                    if (y < bands[i].top() || y > bands[i].bottom())
                        continue;
                    // Tints are stored from index 0, while colorFor is given the panel's number
                    // counted from 1.
                    const QColor tint = COLORTEMPLATE::colorFor(row.tints[i], i + 1);
                    const qreal ratio = contrast(label->defaultTextColor(), tint);
                    // The message rounds to two decimals, so a ratio of 4.496 fails although it is
                    // printed as 4.50.
                    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 band %2: \"%3\" at %4:1")
                                                          .arg(row.name)
                                                          .arg(i + 1)
                                                          .arg(label->text())
                                                          .arg(ratio, 0, 'f', 2)));
                    // Counts comparisons, not labels. Zero at the end would mean that no dark
                    // label fell inside a band, and the test would have proved nothing.
                    ++checked;
                }
            }
            // The scene owns an item once it is added. Removing it hands the page back to the
            // unique_ptr, which deletes it at the end of this turn of the loop.
            scene.removeItem(page.get());
        }
        QVERIFY(checked > 0);
    }

    // Forward always makes a new page; back discards the page it leaves, so a
    // step taken again starts clean, under the same title.
    void forwardMakesAFreshPage()
    {
        run("open SFS9_one\ntap nextbtn\nexpect page SFS9_two");
        // A QPointer clears itself when its object is deleted. Comparing plain addresses would not
        // do, as a new page could be placed where the old one was.
        QPointer<Page> first = host()->current();
        run("back\nexpect page SFS9_one");
        // The discarded page is deleted through deleteLater, so the pending deletion is delivered
        // here before the pointer is examined.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        run("tap nextbtn\nexpect page SFS9_two\nexpect title SFS con E05");
        QVERIFY(host()->current());
    }

    // The manifold video is another part's page; the controls hand the
    // technician to it by name, and back brings the opening page with every
    // control working.
    void manifoldVideoHandOffs_data()
    {
        // The control is listed with the page because it is tap1 on one of them and tap1btn on the
        // others.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::newRow("AGS3_nine") << "AGS3_nine"
                                   << "tap1";
        QTest::newRow("HLS7_six") << "HLS7_six"
                                  << "tap1btn";
        QTest::newRow("SFS9_ten") << "SFS9_ten"
                                  << "tap1btn";
        QTest::newRow("SFS9_twelve") << "SFS9_twelve"
                                     << "tap1btn";
    }

    void manifoldVideoHandOffs()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        // The result is not needed: a real video page and a StandIn are both reached by the same
        // name.
        standIn(QStringLiteral("video_manifold"));
        run(QStringLiteral("open %1\ntap %2\nexpect page video_manifold\nexpect title \"\"")
                .arg(page, control));
        run(QStringLiteral("back\nexpect page %1").arg(page));
        // The video is registered by now, so this walk takes the hand-off a second time along with
        // the page's other controls.
        everyControlLeadsOn(page);
    }

    // Back from each kind of pop-up (sheet, two-sheet pop-up, scroll pop-up,
    // the bolt drawing) to each page that opens one: the title is the
    // family's again and every control of the page works.
    void backFromPopUps_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("popup");
        // True for the TH_ pop-ups, whose first sheet has a nextbtn to a second one.
        QTest::addColumn<bool>("secondSheet");
        QTest::newRow("AGS3_one Bootup") << "AGS3_one"
                                         << "tap1btn"
                                         << "Bootup" << false;
        QTest::newRow("AGS3_four TH_thermreg1") << "AGS3_four"
                                                << "tap1"
                                                << "TH_thermreg1" << true;
        QTest::newRow("AGS3_seven Boltseq") << "AGS3_seven"
                                            << "tap1btn"
                                            << "Boltseq" << false;
        QTest::newRow("AGS3_seven Man_reassemble") << "AGS3_seven"
                                                   << "tap2btn"
                                                   << "Man_reassemble" << false;
        QTest::newRow("HLS7_three TH_thermreg1") << "HLS7_three"
                                                 << "tap1"
                                                 << "TH_thermreg1" << true;
        QTest::newRow("HLS7_seven Man_reassemble") << "HLS7_seven"
                                                   << "tap1btn"
                                                   << "Man_reassemble" << false;
        QTest::newRow("HLS7_seven Boltseq") << "HLS7_seven"
                                            << "tap2btn"
                                            << "Boltseq" << false;
        QTest::newRow("SFS9_six TH_thermreg1") << "SFS9_six"
                                               << "tap1btn"
                                               << "TH_thermreg1" << true;
        QTest::newRow("SFS9_eight TH_thermreg1") << "SFS9_eight"
                                                 << "tap1"
                                                 << "TH_thermreg1" << true;
        QTest::newRow("SFS9_thirteen Boltseq") << "SFS9_thirteen"
                                               << "tap1btn"
                                               << "Boltseq" << false;
        QTest::newRow("SFS9_fourteen TH_pullblower1") << "SFS9_fourteen"
                                                      << "tap1btn"
                                                      << "TH_pullblower1" << true;
    }

    void backFromPopUps()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(QString, popup);
        QFETCH(bool, secondSheet);
        run(QStringLiteral("open %1").arg(page));
        // Taken from the page itself. It must not be empty, or getting it back after an untitled
        // pop-up would show nothing.
        const QString title = host()->navTitle();
        QVERIFY(!title.isEmpty());
        run(QStringLiteral("tap %1\nexpect page %2\nexpect title \"\"").arg(control, popup));
        // Visits the second sheet and returns to the first, so the back that follows leaves the
        // pop-up from the same place in either case.
        if (secondSheet)
            run("tap nextbtn\nback");
        run(QStringLiteral("back\nexpect page %1").arg(page));
        QCOMPARE(host()->navTitle(), title);
        everyControlLeadsOn(page);
    }

    void scrollPictureIsTheDrawingOnYellowInTheClip()
    {
        run("open Man_reassemble\nexpect page Man_reassemble\nexpect title \"\"");
        Man_reassemble *page = scroll();
        QVERIFY(page && page->hasPicture());
        QCOMPARE(page->pictureY(), 0.0);
        const QImage image = page->picture()->pixmap().toImage();
        // As wide as the clip, 567, and taller than its 941, which is why the picture has to be
        // dragged.
        QCOMPARE(image.size(), QSize(567, 1934));
        QCOMPARE(QColor(image.pixel(0, 0)), panelYellow);
        // The last pixel, one less than the size in each direction. Together with the first it
        // shows that the ground was filled over the full picture.
        QCOMPARE(QColor(image.pixel(566, 1933)), panelYellow);
        int drawn = 0;
        // Samples every fourth pixel each way, 142 by 484 or 68,728 points. More than 1000 of them
        // must differ from the ground, so a few stray pixels are not enough.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                drawn += QColor(image.pixel(x, y)) != panelYellow;
        QVERIFY2(drawn > 1000, "the drawing was not copied into the picture");
        // Seen only inside the content area, between x 43 and 610.
        QCOMPARE(page->clip()->mapRectToScene(page->clip()->rect()), QRectF(43, 90, 567, 941));
        QVERIFY(page->clip()->flags() & QGraphicsItem::ItemClipsChildrenToShape);
        // The clipping flag acts on descendants of the clip, so it has an effect on the picture
        // only through this parentage.
        QCOMPARE(page->picture()->parentItem(), page->clip());
        QCOMPARE(page->picture()->x(), 0.0);
        QVERIFY(!page->textlayer->isVisible());
        // Pinned as a number because the release rows below are built from the same constant and
        // would follow a change to it unnoticed.
        QCOMPARE(Man_reassemble::upperLimit, -443.0);
    }

    // Pointer positions reach the scene through the view's pixels, so a
    // dragged position is only good to about a unit.
    static bool near(qreal a, qreal b) { return qAbs(a - b) <= 1.5; }

    void scrollRelease_data()
    {
        QTest::addColumn<int>("pressY"); // window units
        QTest::addColumn<int>("moveY");
        // The end of the move less the press, as the picture starts at 0: 400 - 600 is -200, 500 -
        // 300 is 200, and 100 - 900 is -800.
        QTest::addColumn<qreal>("heldY"); // picture y while held
        QTest::addColumn<bool>("springs");
        QTest::addColumn<qreal>("target"); // what each tick moves a fifth of the way to
        // For a release that springs, this is compared exactly. Where nothing springs, the exact
        // comparison is with the held position and this one is approximate.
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
        // A failed script line marks the test as failed but still returns here, so the cast is
        // checked before the page is used.
        QVERIFY(page);
        QCOMPARE(rate(), 12);
        run(QStringLiteral("press 100 %1").arg(pressY));
        QCOMPARE(rate(), 50);
        // The drag is sent in two moves, for example 600 to 500 to 400, so the picture has to
        // follow the pointer over successive moves and not just one.
        run(QStringLiteral("move 100 %1\nmove 100 %2").arg((pressY + moveY) / 2).arg(moveY));
        // The measured position is the base for the exact checks below, because the planned one is
        // only good to within the view's pixels.
        const qreal held = page->pictureY();
        QVERIFY2(near(held, heldY), qPrintable(QString::number(held)));
        QCOMPARE(page->picture()->x(), 0.0);
        run(QStringLiteral("release 100 %1\ntick 1").arg(moveY));
        QCOMPARE(page->isSpringingBack(), springs);
        // One tick covers a fifth of the remaining way. From 200 towards 0 that gives 160; from
        // -800 towards -443 it gives -728.6.
        const qreal afterTick = springs ? held + (target - held) / 5 : held;
        QVERIFY(qAbs(page->pictureY() - afterTick) < 1e-9);
        QCOMPARE(rate(), 50);
        // Ample for the spring to finish: a pull of 200 shrinks by a fifth each tick and is below
        // half a unit after 27.
        run("tick 60");
        // At the end of a spring the position is set exactly, so no tolerance is allowed. Without
        // a spring it must not have moved at all since the drag.
        QVERIFY(springs ? page->pictureY() == restY : page->pictureY() == held);
        QVERIFY(near(page->pictureY(), restY));
        QCOMPARE(rate(), restRate);
        QVERIFY(!page->isSpringingBack());
        // The next drag starts from where the drawing rests.
        const qreal rest = page->pictureY();
        run(QStringLiteral("press 100 500\nmove 100 450"));
        // Moving up by 50 takes the rest position down by 50, for example from -441 to -491. Going
        // past the limit is allowed while the pointer holds the drawing.
        QVERIFY(near(page->pictureY(), rest - 50));
        run("release 100 450");
    }

    void springBackTakesAFifthEachTickUntilHalfAUnit()
    {
        run("open Man_reassemble\npress 100 300\nmove 100 400\nrelease 100 400");
        Man_reassemble *page = scroll();
        // Follows the same arithmetic beside the page, starting from its real position, so
        // rounding in the drag does not enter the comparison.
        qreal expected = page->pictureY();
        QVERIFY(near(expected, 100));
        int ticks = 0;
        // Bounded at 100 ticks, so a spring that does not end fails the check after the loop
        // instead of hanging the test.
        while (page->isSpringingBack() && ticks < 100) {
            run("tick 1");
            ++ticks;
            expected -= expected / 5;
            // Compared only while the spring still runs, because its last step puts the picture on
            // 0 and not on the computed value.
            if (page->isSpringingBack())
                QVERIFY(qAbs(page->pictureY() - expected) < 1e-9);
        }
        QVERIFY(!page->isSpringingBack());
        // Each step multiplies by 0.8, so multiplying by 1.25 recovers the step before. From 100,
        // step 23 leaves about 0.59 and step 24 about 0.47, so the spring must stop at 24 and not
        // earlier or later.
        QVERIFY2(expected < 0.5 && expected * 1.25 >= 0.5, "stopped at the first step within half a unit");
        QCOMPARE(page->pictureY(), 0.0);
        QCOMPARE(rate(), 12);
    }

    void pressDuringSpringBackTakesTheDrawing()
    {
        // Two ticks after a pull of 200 the picture is near 128, still well on its way.
        run("open Man_reassemble\npress 100 300\nmove 100 500\nrelease 100 500\ntick 2");
        Man_reassemble *page = scroll();
        const qreal at = page->pictureY();
        QVERIFY(at > 0 && page->isSpringingBack());
        run("press 100 500");
        QVERIFY(!page->isSpringingBack());
        // With the button held, ticks must not move the picture: the press has ended the spring,
        // not paused it.
        run("tick 5");
        QCOMPARE(page->pictureY(), at);
        QCOMPARE(rate(), 50);
        // A move of 20 up from about 128 still leaves the top pulled down, so the release starts a
        // new spring that ends at 0.
        run("move 100 480\nrelease 100 480\ntick 60");
        QCOMPARE(page->pictureY(), 0.0);
    }

    void leavingRemovesThePictureAndRestsTheRate()
    {
        // AFS1_twelve is opened first so that there is a page to go back to at the end. The
        // release falls within the drawing, which leaves the rate raised with no spring to lower
        // it.
        run("open AFS1_twelve\nopen Man_reassemble\npress 100 600\nmove 100 400\nrelease 100 400");
        Man_reassemble *page = scroll();
        QCOMPARE(rate(), 50);
        run("open Bootup\nexpect page Bootup");
        // Leaving the page has to lower the rate itself, since no spring was running that would
        // have done so.
        QCOMPARE(rate(), 12);
        // The page stays in the history when another opens over it, so the pointer is still good
        // although its picture is gone.
        QVERIFY(!page->hasPicture());
        QCOMPARE(guide->clock()->handlerCount(), 0);
        // Shown again: a new picture, at the top.
        run("back\nexpect page Man_reassemble");
        // Back shows the same page object, yet the position is 0 and not the -200 it was left at.
        QCOMPARE(scroll(), page);
        QVERIFY(page->hasPicture());
        QCOMPARE(page->pictureY(), 0.0);
        // Leaving while the drawing springs back stops the spring as well.
        run("press 100 300\nmove 100 500\nrelease 100 500\ntick 1\nback\nexpect page AFS1_twelve");
        // This time back discards the page in mid-spring, so its pointer is not used again. The
        // clock must be at rest with no handler left to call into the page.
        QCOMPARE(rate(), 12);
        QCOMPARE(guide->clock()->handlerCount(), 0);
    }
};

// The moc file is included because the test class is declared in this source file, and its
// generated meta-object code has to be compiled where the class is visible.
QTEST_MAIN(TestTroubleshooting)
#include "tst_troubleshooting.moc"
