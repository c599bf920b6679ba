/*
 * Holds the fixed rules of the reading pages and judges a typed text against them. The rules are
 * built once into a list, looked up by page name, and read-only from then on. A ReadingPage keeps
 * its own copy, so when large words make it move its rectangle the list is untouched. On Enter,
 * the page passes its copy to judge with the field's text and the chosen ignitor, and the verdict
 * selects the flagged or the accepted outcome.
 */
#include "procedures/readingsetup.h"

#include "procedures/readingvalue.h"

namespace ardevo {

namespace {

using K = ReadingOutcome::Kind;

// Built on first use, which may be during static initialisation (pages
// register themselves then), so everything it needs is local.
QList<ReadingSetup> build()
{
    const QString digits = QStringLiteral("0-9");
    const QString decimal = QStringLiteral("0-9 .");
    const QString signedDecimal = QStringLiteral("0-9 .-");
    QList<ReadingSetup> all;

    ReadingSetup therm;
    therm.allowed = digits;
    therm.maxLength = 3;
    therm.policy = EnterPolicy::AfterTwoCharacters;
    // Low bound first, then high. The limit of three characters leaves room for 100 to 105.
    therm.range = {60, 105};
    therm.refusal = QStringLiteral("temp. out of range");
    // Both outcomes are of one kind because writeThermistor handles both: flagged shows the
    // refusal and the frame, accepted looks up the resistance window.
    therm.flagged = {K::Thermistor, {}};
    therm.accepted = {K::Thermistor, {}};
    therm.hidesFrameEachShow = true;
    therm.hasFrame = true;

    ReadingSetup s = therm;
    s.page = QStringLiteral("THERM11_two");
    s.rect = {330, 315, 135, 60};
    all << s;
    s.page = QStringLiteral("THERM12_two");
    s.rect = {326, 310, 135, 60};
    all << s;

    // Starting again from an empty setup keeps the previous page's frame, live test and prompts
    // from carrying over.
    s = {};
    s.page = QStringLiteral("IGNIT16_four");
    s.allowed = decimal;
    s.maxLength = 3;
    s.rect = {360, 265, 145, 60};
    s.policy = EnterPolicy::Always;
    s.live = LiveTest::FirstKey;
    // No upper limit: logReading leaves an infinite bound out of its note.
    s.range = {1, qInf()};
    s.emptyPrompt = QStringLiteral("You must enter a voltage here.");
    s.liveWarning = QStringLiteral("Your voltage reading is below the normal range. Are you sure it's correct? "
                                   "Tap 'Enter' if you're sure. ");
    s.flagged = {K::Overlay, QStringLiteral("IGNIT16_fourb")};
    s.accepted = {K::Show, QStringLiteral("IGNIT16_nineteen")};
    s.hasFrame = true;
    all << s;

    s = {};
    s.page = QStringLiteral("IGNIT16_five");
    s.allowed = decimal;
    s.maxLength = 4;
    s.rect = {439, 875, 145, 60};
    s.policy = EnterPolicy::OnFocusLoss;
    s.range = {4, 14};
    s.flagged = {K::Show, QStringLiteral("IGNIT16_twenty")};
    s.accepted = {K::Show, QStringLiteral("IGNIT16_six")};
    s.tapEndsFocusWatch = true;
    all << s;

    s = {};
    s.page = QStringLiteral("IGNIT16_eleven");
    s.allowed = decimal;
    s.maxLength = 3;
    s.rect = {308, 243, 145, 60};
    s.policy = EnterPolicy::OnFocusLoss;
    s.range = {60, 120};
    s.flagged = {K::PartB, QStringLiteral("partb")};
    s.accepted = {K::Show, QStringLiteral("IGNIT16_twelve")};
    // Returning to the field hides the part B group that a flagged reading had opened.
    s.focusGainHides = true;
    all << s;

    ReadingSetup supply;
    supply.allowed = decimal;
    supply.maxLength = 3;
    supply.policy = EnterPolicy::AlwaysOnce;
    supply.range = {60, 120};
    supply.flagged = {K::Show, QStringLiteral("IGNIT16_nineteen")};
    supply.accepted = {K::Show, QStringLiteral("IGNIT16_twentyfive")};
    s = supply;
    s.page = QStringLiteral("IGNIT16_fourteen");
    s.rect = {434, 853, 145, 60};
    all << s;
    s = supply;
    s.page = QStringLiteral("IGNIT16_fifteen");
    s.rect = {443, 806, 145, 60};
    all << s;

    s = {};
    s.page = QStringLiteral("IGNIT16_twentyeight");
    s.allowed = decimal;
    s.maxLength = 3;
    s.rect = {348, 912, 145, 60};
    s.policy = EnterPolicy::AlwaysOnce;
    s.range = {40, 75};
    // Replaces or yields to the range above by ignitor, through rangeFor: 45 fits only 40 to 75,
    // 100 only 50 to 500, 60 both. Setting it also makes the page show the ignitor's name.
    s.spiralRange = ReadingRange{50, 500};
    s.flagged = {K::Show, QStringLiteral("IGNIT16_twentytwo")};
    s.accepted = {K::Show, QStringLiteral("IGNIT16_five")};
    all << s;

    s = {};
    s.page = QStringLiteral("IGNIT16_twentynine");
    s.allowed = signedDecimal;
    s.maxLength = 3;
    s.rect = {275, 212, 145, 60};
    s.policy = EnterPolicy::Always;
    s.live = LiveTest::ThreeCharacters;
    // The more negative number is the low bound.
    s.range = {-0.3, -0.1};
    s.emptyPrompt = QStringLiteral("You must enter a pressure reading here.");
    s.liveWarning = QStringLiteral("Your pressure reading is out of the normal range. "
                                   "If you're sure it's correct tap 'Enter'");
    // Both outcomes are overlays, so the page stays current beneath the card.
    s.flagged = {K::Overlay, QStringLiteral("IGNIT16_twentynineb")};
    s.accepted = {K::Overlay, QStringLiteral("IGNIT16_twentyninec")};
    all << s;

    return all;
}

} // namespace

const QList<ReadingSetup> &readingSetups()
{
    static const QList<ReadingSetup> all = build();
    return all;
}

// The pointer stays valid because the list is never changed after it is built; null means no setup
// has that page name.
const ReadingSetup *readingSetup(const QString &page)
{
    for (const ReadingSetup &s : readingSetups())
        if (s.page == page)
            return &s;
    return nullptr;
}

ReadingVerdict judge(const ReadingSetup &rules, const QString &text, const QString &ignitor)
{
    ReadingVerdict v;
    // Only zero characters count as empty, so a single space goes on to readingValue, as does an
    // empty text on a page without a prompt.
    if (!rules.emptyPrompt.isEmpty() && text.isEmpty()) {
        v.kind = ReadingVerdict::Kind::Prompt;
        return v;
    }
    v.value = readingValue(text);
    v.kind = rules.rangeFor(ignitor).flags(v.value) ? ReadingVerdict::Kind::Flagged : ReadingVerdict::Kind::Accepted;
    return v;
}

} // namespace ardevo
