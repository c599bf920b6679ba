#pragma once
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

namespace ardevo {

// When a reading page offers its Enter control.
enum class EnterPolicy {
    AfterTwoCharacters, // shown once the text has reached two characters, any number of taps
    Always,             // shown and armed at each show, any number of taps
    AlwaysOnce,         // shown and armed at each show, one tap
    OnFocusLoss,        // offered each time the field loses focus, one tap per offer
};

// What the page says while the technician is still typing.
enum class LiveTest {
    None,
    FirstKey,        // the first key decides whether two or three characters are judged
    ThreeCharacters, // judged at exactly three characters
};

// A reading inside [low, high] passes; the limits themselves pass.
struct ReadingRange {
    double low = 0;
    double high = 0;
    // NaN lies on neither side of a limit, so it is never flagged.
    bool flags(double v) const { return v < low || v > high; }
};

// Where a test leads.
struct ReadingOutcome {
    enum class Kind {
        Show,       // the host shows a new page of that name
        Overlay,    // the page adds a new overlay page of that name on top of itself
        PartB,      // the page shows its hidden choice group and stays
        Thermistor, // the page writes the resistance window (or its refusal) and stays
    };
    Kind kind = Kind::Show;
    QString target;
};

// One reading page: its field, its Enter policy, its test and its outcomes.
// The pages differ only in these values; the mechanism is shared.
struct ReadingSetup {
    QString page;
    QString allowed;
    int maxLength = 3;
    QRectF rect; // window units
    EnterPolicy policy = EnterPolicy::Always;
    LiveTest live = LiveTest::None;
    ReadingRange range;
    // The second range of a page whose limits follow the igniter type.
    std::optional<ReadingRange> spiralRange;
    // Shown when Enter is tapped on an empty field; without one, empty reads as 0.
    QString emptyPrompt;
    // Shown by the live test while the reading looks wrong.
    QString liveWarning;
    // The flagged text of the thermistor pages.
    QString refusal;
    ReadingOutcome flagged;
    ReadingOutcome accepted;
    bool focusGainHides = false;     // gaining focus withdraws Enter (and the choice group)
    bool tapEndsFocusWatch = false;  // after its tap the page ignores that field's focus loss
    bool hidesFrameEachShow = false; // the red frame and Enter hidden again at each show
    bool hasFrame = false;

    ReadingRange rangeFor(const QString &ignitor) const
    {
        return spiralRange && ignitor == QLatin1String("Spiral") ? *spiralRange : range;
    }
};

// The result of Enter on a text.
struct ReadingVerdict {
    enum class Kind { Prompt, Flagged, Accepted };
    Kind kind = Kind::Accepted;
    double value = 0;
};

// The nine reading pages.
const QList<ReadingSetup> &readingSetups();
const ReadingSetup *readingSetup(const QString &page);

// What Enter decides for the text in the field; `ignitor` is the igniter
// type in force, which only pages with a spiral range look at.
ReadingVerdict judge(const ReadingSetup &rules, const QString &text, const QString &ignitor = QStringLiteral("Flat"));

} // namespace ardevo
