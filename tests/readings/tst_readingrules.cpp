/*
 * Tests the rules behind the reading pages without a window: reading typed text as a number,
 * judging it at Enter, warning while it is typed, offering the Enter control and looking up
 * thermistor resistances. The verdict tables build on the number rules, where blank text counts as
 * 0 and malformed text as NaN. Page setups come from the packaged documents, loaded once and only
 * read. The gate and the live check keep state from one event to the next, so each run builds its
 * own object and calls shown() before it sends events.
 */
#include "core/livecheck.h"
#include "core/readingsetup.h"
#include "core/readingvalue.h"
#include "core/thermistortable.h"
#include "procedures/entergate.h"
#include "shell/guidestate.h"

#include <memory>

#include <QtTest>
#include <cmath>

using namespace ardevo;

// Lets these enums be used as columns of a test table. The macro has to stand outside any
// namespace, which is why the names are written in full.
Q_DECLARE_METATYPE(ardevo::ReadingVerdict::Kind)
Q_DECLARE_METATYPE(ardevo::EnterPolicy)

class TestReadingRules : public QObject {
    Q_OBJECT

    // The packaged documents, where the reading setups are written.
    std::unique_ptr<GuideState> m_state;
    // Usable only between initTestCase() and cleanupTestCase(), while m_state holds the documents.
    const ReadingSetup *readingSetup(const QString &page) const { return m_state->content.reading(page); }

private slots:
    void initTestCase()
    {
        m_state = std::make_unique<GuideState>();
        m_state->load();
    }
    void cleanupTestCase() { m_state.reset(); }
    void value_data();
    void value();
    void enterOutcome_data();
    void enterOutcome();
    void thermistorBounds_data();
    void thermistorBounds();
    void thermistorTableIsMonotonic();
    void gate_data();
    void gate();
    void firstKeyRule_data();
    void firstKeyRule();
    void firstKeyDecidedOncePerShowing();
    void threeCharacterTest_data();
    void threeCharacterTest();
};

void TestReadingRules::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected"); // NaN: not a number

    // NaN marks the texts that are no number. Blank text is not among them: it reads as 0, and so
    // falls under a limit such as 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("only spaces") << "   " << 0.0;
    QTest::newRow("whole") << "12" << 12.0;
    QTest::newRow("leading zero") << "060" << 60.0;
    QTest::newRow("fraction") << "0.5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("minus leading point") << "-.2" << -0.2;
    QTest::newRow("minus whole") << "-3" << -3.0;
    QTest::newRow("spaces around") << " 7 " << 7.0;
    QTest::newRow("space before point") << " .5" << 0.5;
    // The sign of zero does not matter, since -0.0 and 0.0 compare equal.
    QTest::newRow("minus zero point") << "-0." << 0.0;
    QTest::newRow("lone point") << "." << nan;
    QTest::newRow("lone minus") << "-" << nan;
    QTest::newRow("minus point") << "-." << nan;
    // A second point spoils the whole text; the number is not cut off at the part that could be
    // read, so this gives NaN and not 1.2.
    QTest::newRow("two points") << "1.2." << nan;
    QTest::newRow("two points together") << ".." << nan;
    QTest::newRow("space between digits") << "1 2" << nan;
    QTest::newRow("minus after digit") << "1-" << nan;
    QTest::newRow("two minus signs") << "--1" << nan;
    QTest::newRow("space after minus") << "- 1" << nan;
    // The exponent form is refused, so "1e2" does not become 100 as it would in an ordinary
    // conversion.
    QTest::newRow("letters") << "1e2" << nan;
    QTest::newRow("plus sign") << "+1" << nan;
}

void TestReadingRules::value()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // NaN is not equal even to itself, so it needs isnan() and not a plain comparison. The
    // offending value is printed when a number turns up where none was expected.
    const double v = readingValue(text);
    if (std::isnan(expected))
        QVERIFY2(std::isnan(v), qPrintable(QString::number(v)));
    else
        QCOMPARE(v, expected);
}

void TestReadingRules::enterOutcome_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ignitor");
    QTest::addColumn<ReadingVerdict::Kind>("kind");

    using V = ReadingVerdict::Kind;
    const QString flat = QStringLiteral("Flat");
    const QString spiral = QStringLiteral("Spiral");
    // Both pages take 60 to 105, ends included, the same span as the thermistor table. The text is
    // compared as a number, so "060" passes as 60, and an empty field reads as 0 and is flagged.
    for (const char *page : {"THERM11_two", "THERM12_two"}) {
        const QString p = QString::fromLatin1(page);
        QTest::addRow("%s 60", page) << p << "60" << flat << V::Accepted;
        QTest::addRow("%s 105", page) << p << "105" << flat << V::Accepted;
        QTest::addRow("%s 59", page) << p << "59" << flat << V::Flagged;
        QTest::addRow("%s 106", page) << p << "106" << flat << V::Flagged;
        QTest::addRow("%s 060", page) << p << "060" << flat << V::Accepted;
        QTest::addRow("%s one digit", page) << p << "7" << flat << V::Flagged;
        QTest::addRow("%s empty", page) << p << "" << flat << V::Flagged;
    }
    const QString four = QStringLiteral("IGNIT16_four");
    // Only a truly empty field prompts here. Two spaces are text that reads as 0, so they are
    // flagged for being under 1.
    QTest::newRow("four empty") << four << "" << flat << V::Prompt;
    QTest::newRow("four 1 is the limit") << four << "1" << flat << V::Accepted;
    QTest::newRow("four 0.5") << four << "0.5" << flat << V::Flagged;
    QTest::newRow("four .9") << four << ".9" << flat << V::Flagged;
    QTest::newRow("four spaces read 0") << four << "  " << flat << V::Flagged;
    // A lone point reads as NaN, and comparisons with NaN are false, so it lies neither under nor
    // over a limit and is accepted. A check rewritten as "inside the limits" would turn this row
    // round.
    QTest::newRow("four lone point") << four << "." << flat << V::Accepted;
    QTest::newRow("four 24") << four << "24" << flat << V::Accepted;

    const QString five = QStringLiteral("IGNIT16_five");
    // The limits are 4 and 14, both included, and fractions count: 3.9 and 14.5 are out.
    QTest::newRow("five 4") << five << "4" << flat << V::Accepted;
    QTest::newRow("five 14") << five << "14" << flat << V::Accepted;
    QTest::newRow("five 3.9") << five << "3.9" << flat << V::Flagged;
    QTest::newRow("five 14.5") << five << "14.5" << flat << V::Flagged;
    // Unlike IGNIT16_four, this page has no prompt for an empty field; it is judged as 0.
    QTest::newRow("five empty") << five << "" << flat << V::Flagged;
    QTest::newRow("five two points") << five << "1..2" << flat << V::Accepted;

    const QString eleven = QStringLiteral("IGNIT16_eleven");
    // 60 and 120 themselves pass, 59 and 121 do not.
    QTest::newRow("eleven 60") << eleven << "60" << flat << V::Accepted;
    QTest::newRow("eleven 120") << eleven << "120" << flat << V::Accepted;
    QTest::newRow("eleven 59") << eleven << "59" << flat << V::Flagged;
    QTest::newRow("eleven 121") << eleven << "121" << flat << V::Flagged;
    QTest::newRow("eleven 240") << eleven << "240" << flat << V::Flagged;
    QTest::newRow("eleven empty") << eleven << "" << flat << V::Flagged;

    // Two pages with the same limits as IGNIT16_eleven. "59." checks that a trailing point does
    // not stop the text from being read as 59.
    for (const char *page : {"IGNIT16_fourteen", "IGNIT16_fifteen"}) {
        const QString p = QString::fromLatin1(page);
        QTest::addRow("%s 60", page) << p << "60" << flat << V::Accepted;
        QTest::addRow("%s 120", page) << p << "120" << flat << V::Accepted;
        QTest::addRow("%s 59.", page) << p << "59." << flat << V::Flagged;
        QTest::addRow("%s 121", page) << p << "121" << flat << V::Flagged;
        QTest::addRow("%s empty", page) << p << "" << flat << V::Flagged;
    }

    const QString e28 = QStringLiteral("IGNIT16_twentyeight");
    // The one page here tested with both igniter types, because its limits depend on them: 40 to
    // 75 for Flat and 50 to 500 for Spiral. So 45 would pass as Flat but is flagged as Spiral, and
    // 500 is the other way round.
    QTest::newRow("28 flat 40") << e28 << "40" << flat << V::Accepted;
    QTest::newRow("28 flat 75") << e28 << "75" << flat << V::Accepted;
    QTest::newRow("28 flat 39") << e28 << "39" << flat << V::Flagged;
    QTest::newRow("28 flat 76") << e28 << "76" << flat << V::Flagged;
    QTest::newRow("28 flat 500") << e28 << "500" << flat << V::Flagged;
    QTest::newRow("28 spiral 45") << e28 << "45" << spiral << V::Flagged;
    QTest::newRow("28 spiral 50") << e28 << "50" << spiral << V::Accepted;
    QTest::newRow("28 spiral 500") << e28 << "500" << spiral << V::Accepted;
    QTest::newRow("28 spiral 501") << e28 << "501" << spiral << V::Flagged;
    QTest::newRow("28 empty") << e28 << "" << spiral << V::Flagged;

    const QString e29 = QStringLiteral("IGNIT16_twentynine");
    // Prompts when empty, as IGNIT16_four does, while a single space is text, reads as 0 and is
    // flagged.
    QTest::newRow("29 empty") << e29 << "" << flat << V::Prompt;
    // The range runs from -.3 to -.1. Both ends must be accepted exactly, so the typed text and
    // the limit have to give the same double.
    QTest::newRow("29 -.1 is the limit") << e29 << "-.1" << flat << V::Accepted;
    QTest::newRow("29 -.3 is the limit") << e29 << "-.3" << flat << V::Accepted;
    QTest::newRow("29 -.2") << e29 << "-.2" << flat << V::Accepted;
    QTest::newRow("29 -.4") << e29 << "-.4" << flat << V::Flagged;
    QTest::newRow("29 0.1") << e29 << "0.1" << flat << V::Flagged;
    // Reads as 0, which lies above -.1, so the minus sign alone does not make a reading
    // acceptable.
    QTest::newRow("29 -.0") << e29 << "-.0" << flat << V::Flagged;
    QTest::newRow("29 space reads 0") << e29 << " " << flat << V::Flagged;
    QTest::newRow("29 lone minus") << e29 << "-" << flat << V::Accepted;
}

void TestReadingRules::enterOutcome()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    QFETCH(QString, ignitor);
    QFETCH(ReadingVerdict::Kind, kind);
    const ReadingSetup *rules = readingSetup(page);
    QVERIFY(rules);
    // The table holds the igniter by name, and the name is turned into its type here. On pages
    // whose limits do not depend on the type, Flat is just a filler.
    QCOMPARE(judge(*rules, text, igniterTypeNamed(ignitor).value()).kind, kind);
}

void TestReadingRules::thermistorBounds_data()
{
    // The bounds lie ten per cent either side of a middle value, rounded to whole numbers: 15310
    // at 60 gives 13779 and 16841.
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    QTest::newRow("60, first row") << 60 << 13779 << 16841;
    // A middle value of 11305 gives 10174.5 and 12435.5, and both halves go up, to 10175 and
    // 12436. Cutting off the fraction, or rounding halves to even at the lower end, would fail
    // here.
    QTest::newRow("72, half on both ends") << 72 << 10175 << 12436;
    QTest::newRow("77") << 77 << 8999 << 10999;
    QTest::newRow("79, half on both ends") << 79 << 8573 << 10478;
    QTest::newRow("80") << 80 << 8367 << 10227;
    QTest::newRow("99") << 99 << 5364 << 6556;
    QTest::newRow("105, last row") << 105 << 4687 << 5729;
}

void TestReadingRules::thermistorBounds()
{
    QFETCH(int, temperature);
    QFETCH(int, low);
    QFETCH(int, high);
    const auto b = ThermistorTable::bounds(temperature);
    // Outside the table there may be no bounds, so the result is checked before it is
    // dereferenced.
    QVERIFY(b);
    QCOMPARE(b->first, low);
    QCOMPARE(b->second, high);
}

void TestReadingRules::thermistorTableIsMonotonic()
{
    // A typo in the table shows as a resistance that does not fall with
    // temperature; the ends of the table are where it stops.
    QVERIFY(!ThermistorTable::nominal(59));
    QVERIFY(!ThermistorTable::nominal(106));
    // Starts one past the first row because each step looks back at t - 1. The comparison is
    // strict, so two equal neighbours fail too. Each temperature from first to last must have a
    // value, since both are dereferenced without a check.
    for (int t = ThermistorTable::first + 1; t <= ThermistorTable::last; ++t)
        QVERIFY2(*ThermistorTable::nominal(t) < *ThermistorTable::nominal(t - 1),
                 qPrintable(QString::number(t)));
}

// Events on the gate, one letter each, and the visible/armed state after them.
// s shown, l left, c changed to the length in the next digit, o focus lost,
// g focus gained, t tapped (the result of the tap follows: + ran, - did not).
void TestReadingRules::gate_data()
{
    // The letter opening a row's name stands for its policy: A is AfterTwoCharacters, B Always, C
    // AlwaysOnce and D OnFocusLoss. A tap runs only when the control is both visible and armed.
    QTest::addColumn<EnterPolicy>("policy");
    QTest::addColumn<bool>("focusGainHides");
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("armed");

    using P = EnterPolicy;
    QTest::newRow("A hidden at show") << P::AfterTwoCharacters << false << "s" << false << true;
    // Armed but still hidden after one character, so the tap does nothing.
    QTest::newRow("A one character") << P::AfterTwoCharacters << false << "sc1t-" << false << true;
    QTest::newRow("A two characters") << P::AfterTwoCharacters << false << "sc1c2" << true << true;
    // Once two characters have brought the control out, shortening the text does not hide it; only
    // a new showing does, as the "sc2lsc1" row checks.
    QTest::newRow("A shortened keeps it") << P::AfterTwoCharacters << false << "sc2c1c0" << true << true;
    QTest::newRow("A taps many times") << P::AfterTwoCharacters << false << "sc2t+t+t+" << true << true;
    QTest::newRow("A hidden again at show") << P::AfterTwoCharacters << false << "sc2lsc1" << false << true;
    QTest::newRow("B visible at show") << P::Always << false << "s" << true << true;
    QTest::newRow("B taps many times") << P::Always << false << "st+t+" << true << true;
    QTest::newRow("B ignores focus") << P::Always << false << "sgot+" << true << true;
    // The first tap disarms the gate but leaves the control in sight, so the second tap is ignored
    // until the page is shown again.
    QTest::newRow("C once") << P::AlwaysOnce << false << "st+t-" << true << false;
    QTest::newRow("C armed again at show") << P::AlwaysOnce << false << "st+ls" << true << true;
    // This policy starts both hidden and disarmed; losing the focus sets both, and a tap that runs
    // clears both again.
    QTest::newRow("D hidden before focus loss") << P::OnFocusLoss << false << "st-" << false << false;
    QTest::newRow("D offered on focus loss") << P::OnFocusLoss << false << "sgo" << true << true;
    QTest::newRow("D tap withdraws it") << P::OnFocusLoss << false << "sot+t-" << false << false;
    QTest::newRow("D offered again") << P::OnFocusLoss << true << "sot+got+" << false << false;
    // The focus gain takes the control out of sight but leaves it armed, so the two states have to
    // be kept apart.
    QTest::newRow("D focus gain hides") << P::OnFocusLoss << true << "sog" << false << true;
    QTest::newRow("D focus gain kept") << P::OnFocusLoss << false << "sog" << true << true;
    // The offer made before leaving still stands at the second showing, so the tap runs and then
    // withdraws it.
    QTest::newRow("D offer survives leaving") << P::OnFocusLoss << false << "solst+" << false << false;
    // A focus loss that comes after the page was left must not make an offer.
    QTest::newRow("D no offer while away") << P::OnFocusLoss << false << "slo" << false << false;
}

void TestReadingRules::gate()
{
    QFETCH(EnterPolicy, policy);
    QFETCH(bool, focusGainHides);
    QFETCH(QString, events);
    QFETCH(bool, visible);
    QFETCH(bool, armed);

    EnterGate g(policy, focusGainHides);
    // The events c and t take a second character, fetched with ++i, so a row must not end in a
    // bare c or t.
    for (int i = 0; i < events.size(); ++i) {
        switch (events.at(i).toLatin1()) {
        case 's': g.shown(); break;
        case 'l': g.left(); break;
        case 'c': g.textChanged(events.at(++i).digitValue()); break;
        case 'o': g.focusLost(); break;
        case 'g': g.focusGained(); break;
        // The braces keep the constant inside this case; without them the jump to default would
        // cross its initialisation, which C++ forbids.
        case 't': {
            const bool ran = g.tapped();
            // Compared at once, so a wrong tap fails where it happens and not only through the
            // final state.
            QCOMPARE(ran, events.at(++i) == QLatin1Char('+'));
            break;
        }
        default: QFAIL("unknown event");
        }
    }
    QCOMPARE(g.visible(), visible);
    QCOMPARE(g.armed(), armed);
}

void TestReadingRules::firstKeyRule_data()
{
    // Keys as "code:text after the release", the colour after the last one.
    QTest::addColumn<QStringList>("keys");
    // On IGNIT16_four the first key fixes the length at which the text is judged: three after a
    // keypad zero (96), otherwise two. A judged value under 1 turns the field red.
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("warned");

    // Two characters, but the keypad zero put the judgement off to three, so "0." passes for now.
    QTest::newRow("keypad zero, point: not judged yet") << QStringList{"96:0", "190:0."} << false << false;
    QTest::newRow("keypad zero, point, 5: judged at three")
        << QStringList{"96:0", "190:0.", "53:0.5"} << true << true;
    // The zero opens a longer number: "012" reads as 12, which is not under 1.
    QTest::newRow("keypad zero then 12: accepted at three")
        << QStringList{"96:0", "49:01", "50:012"} << false << false;
    // The same text as in the first row, but begun with the main zero, so it is judged now and 0
    // is under 1.
    QTest::newRow("main zero, point: judged at two") << QStringList{"48:0", "190:0."} << true << true;
    QTest::newRow("main zero then 5: 05 is not low") << QStringList{"48:0", "53:05"} << false << false;
    // Judged at two characters only: the third one brings no new verdict, and the warning from
    // "0." stays.
    QTest::newRow("warning stays at other lengths")
        << QStringList{"48:0", "190:0.", "53:0.5"} << true << true;
    // Going back to one character takes the warning away without a new judgement.
    QTest::newRow("one character clears it") << QStringList{"48:0", "190:0.", "8:0"} << false << false;
    QTest::newRow("12 fine") << QStringList{"49:1", "50:12"} << false << false;
    // A space and a point fill two places but read as NaN, which is not under the limit, so
    // nothing turns red.
    QTest::newRow("space point not a number") << QStringList{"32: ", "190: ."} << false << false;
}

void TestReadingRules::firstKeyRule()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, red);
    QFETCH(bool, warned);

    const ReadingSetup *rules = readingSetup(QStringLiteral("IGNIT16_four"));
    QVERIFY(rules);
    LiveCheck check(*rules);
    check.shown();
    bool isRed = false;
    bool frame = false;
    QString message;
    for (const QString &k : keys) {
        const int colon = k.indexOf(QLatin1Char(':'));
        // Splits at the first colon: "190:0." becomes code 190 and text "0.". Taking the rest
        // unchanged matters for "32: ", whose text is a single space.
        const LiveFeedback f = check.keyReleased(k.left(colon).toInt(), k.mid(colon + 1));
        // An empty optional means "leave as it is", so the old value is kept. This gathers the
        // state a page would show after the whole run of keys, not just the answer to the last
        // one.
        isRed = f.red.value_or(isRed);
        frame = f.frame.value_or(frame);
        message = f.message.value_or(message);
    }
    QCOMPARE(isRed, red);
    // On this page the frame goes with the red colour, so one column serves both.
    QCOMPARE(frame, red);
    QCOMPARE(message, warned ? rules->liveWarning : QString());
    // The warning has to keep its trailing space, which is easily lost when the document is
    // edited.
    if (warned)
        QVERIFY(message.endsWith(QLatin1Char(' ')));
}

void TestReadingRules::firstKeyDecidedOncePerShowing()
{
    const ReadingSetup *rules = readingSetup(QStringLiteral("IGNIT16_four"));
    LiveCheck check(*rules);
    check.shown();
    // The keypad zero settles the length at 3 for this showing.
    check.keyReleased(96, QStringLiteral("0"));
    QCOMPARE(check.numCharLimit, 3);
    // Cleared and typed again with the main keyboard: still judged at three.
    check.keyReleased(8, QString());
    // The main zero would choose 2 as a first key, but emptying the field did not undo the earlier
    // choice. So "0." at two characters must not turn red yet.
    check.keyReleased(48, QStringLiteral("0"));
    QVERIFY(!check.keyReleased(190, QStringLiteral("0.")).red.value_or(false));
    QCOMPARE(check.numCharLimit, 3);
    // A new showing decides again.
    check.shown();
    // shown() has cleared the choice, so the main zero now sets 2 and the same "0." turns red.
    check.keyReleased(48, QStringLiteral("0"));
    QCOMPARE(check.numCharLimit, 2);
    QVERIFY(check.keyReleased(190, QStringLiteral("0.")).red.value_or(false));
}

void TestReadingRules::threeCharacterTest_data()
{
    QTest::addColumn<QString>("text");
    // Each row expects feedback, even where nothing is wrong: the answer then says "not red",
    // which clears an earlier warning.
    QTest::addColumn<bool>("judged");
    QTest::addColumn<bool>("red");

    QTest::newRow("-.1 limit") << "-.1" << true << false;
    QTest::newRow("-.3 limit") << "-.3" << true << false;
    QTest::newRow("-.2") << "-.2" << true << false;
    QTest::newRow("-.4") << "-.4" << true << true;
    QTest::newRow("0.1") << "0.1" << true << true;
    QTest::newRow("-.0") << "-.0" << true << true;
    // A point at the end still makes a number: -1 lies below -.3.
    QTest::newRow("-1.") << "-1." << true << true;
    // Full length but no number, so it is not flagged, just as a lone minus is accepted at Enter.
    QTest::newRow("-.. not a number") << "-.." << true << false;
    QTest::newRow("two characters") << "-." << true << false;
    // 5 is far outside the range, yet with fewer than three characters it is not judged.
    QTest::newRow("one character") << "5" << true << false;
}

void TestReadingRules::threeCharacterTest()
{
    QFETCH(QString, text);
    QFETCH(bool, judged);
    QFETCH(bool, red);

    const ReadingSetup *rules = readingSetup(QStringLiteral("IGNIT16_twentynine"));
    LiveCheck check(*rules);
    check.shown();
    // One release carries the whole text, as if the last key had just been let go. The code 0
    // belongs to none of the keys in the other tables, because on this page the length of the text
    // decides and not the first key.
    const LiveFeedback f = check.keyReleased(0, text);
    QCOMPARE(f.changesSomething(), judged);
    QCOMPARE(f.red.value_or(false), red);
    // The message is read without a check, so a release on this page must carry one, left empty
    // when there is nothing to warn about.
    QCOMPARE(*f.message, red ? rules->liveWarning : QString());
    QVERIFY(!f.frame); // this page has no frame
}

// The rules need no widgets, so a core application is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestReadingRules)
#include "tst_readingrules.moc"
