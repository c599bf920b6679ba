#pragma once
#include "core/choices.h"
#include "core/sourceline.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <array>
#include <cmath>
#include <optional>

namespace ardevo {

// The panel bands of a step page as a row lays them out: up to four, 11
// apart, the last reaching down to the bottom of the content area.
struct PanelLayout {
    static constexpr qreal space = 11;
    static constexpr qreal fullHeight = 941;
};

// A control of a page row and where it may lead. A control whose page
// depends on a choice lists every possible target; the first is the default.
struct ControlRoute {
    QString control;
    QStringList targets;
    // Set when a catalogue, not the row, names the control (an opener).
    SourceLine source;
    QString target() const { return targets.value(0); }
};

// One row of a family table: a page, its text layer, its panels and its controls.
struct PageRow {
    QString name;
    QString textlayer;
    // The panels: how many (1 to 4), the heights of all but the last (the
    // last reaches down to the content area's end) and each one's tint code.
    int panels = 1;
    std::array<qreal, 3> heights{389, 266, 264};
    std::array<QString, 4> tints{QStringLiteral("Y"), QStringLiteral("Y"), QStringLiteral("Y"),
                                 QStringLiteral("Y")};
    QList<ControlRoute> controls; // in table order
    bool wiringOnce = false;      // attached at creation, never detached
    bool wiringFirstShow = false; // built on first showing, never detached
    bool panelsEachShow = false;
    bool textEachShow = false;
    bool hasClass = false; // behaviour written in C++, registered by name
    bool showsGoto = false;
    bool entry = false; // opened from outside its document
    SourceLine source;
    bool isEndPage() const { return controls.isEmpty(); }
    QString targetOf(const QString &control) const;
};

// What a line of a text layer draws. Parsed once, when the document is read.
enum class LineKind {
    Title,
    Paragraph,
    Bullet,
    Safety,
    Value,
    Ask,
    Note,
    Picture,
    Buttons,
    Label,
    Field,
    Gap,
    Popup,
    Close,
    End,
};

// One named control of a buttons line.
struct NamedButton {
    QString name;
    QString label;
};

// One drawing instruction of a text layer, as written in a content document.
struct ContentLine {
    LineKind kind = LineKind::Paragraph;
    QString text;
    QStringList args; // picture: symbol, height; field: name, width, height; label, popup, close: name
    QList<NamedButton> buttons; // buttons lines only
    int band = 1;
    bool bandTop = false;
    bool bandDark = false; // light words for a band over dark art
    int line = 0;
};

struct TextLayerSource {
    QString name;
    QList<ContentLine> lines;
    SourceLine source;
    // Named children the layer will have, in order of appearance.
    QStringList namedChildren() const;
};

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
    // A page the outcome leads to (Show and Overlay), or nothing.
    QString page() const { return kind == Kind::Show || kind == Kind::Overlay ? target : QString(); }
};

// Which side of its field the Enter control takes.
enum class EnterPlacement { Auto, Right, Left };

// One reading page: its field, its Enter policy, its test and its outcomes.
// The pages differ only in these values; the mechanism is shared.
struct ReadingSetup {
    QString page;
    QString allowed;
    int maxLength = 3;
    QRectF rect; // window units
    EnterPolicy policy = EnterPolicy::Always;
    LiveTest live = LiveTest::None;
    ReadingRange range{-INFINITY, INFINITY};
    // The second range of a page whose limits follow the igniter type.
    std::optional<ReadingRange> spiralRange;
    // Shown when Enter is tapped on an empty field; without one, empty reads as 0.
    QString emptyPrompt;
    // Shown by the live test while the reading looks wrong.
    QString liveWarning;
    // The flagged text of the thermistor pages.
    QString refusal;
    // What the reading is measured in, as the page writes it ("V CC", "°F").
    QString unit;
    // What the field asks for, as a screen reader names it; "Lectura en UNIT"
    // when the document gives none (fieldLabel()).
    QString label;
    ReadingOutcome flagged;
    ReadingOutcome accepted;
    EnterPlacement placement = EnterPlacement::Auto;
    bool focusGainHides = false;     // gaining focus withdraws Enter (and the choice group)
    bool tapEndsFocusWatch = false;  // after its tap the page ignores that field's focus loss
    bool hidesFrameEachShow = false; // the red frame and Enter hidden again at each show
    bool hasFrame = false;
    SourceLine source;

    QString fieldLabel() const { return label.isEmpty() ? QStringLiteral("Lectura en ") + unit : label; }
    ReadingRange rangeFor(IgniterType ignitor) const
    {
        return spiralRange && ignitor == IgniterType::Spiral ? *spiralRange : range;
    }
    // Named children of the page's words that the mechanism relies on.
    QStringList expectedChildren() const;
};

// A document-level line that names something: a title, a counted page, a later page.
struct Declared {
    QString value;
    SourceLine source;
};

// A family as the step index lists it: its name (the page prefix before
// "_"), how many step buttons it shows and the words under its name.
struct IndexEntry {
    QString family;
    int steps = 0;
    QString subtitle;
    SourceLine source;
};

// Everything the content documents say, as read.
struct ContentModel {
    QList<PageRow> rows;
    QHash<QString, int> rowIndex;
    QHash<QString, TextLayerSource> layers;
    QList<ReadingSetup> readings;
    QHash<QString, Declared> navtitles;    // family prefix -> title ("\n" breaks it)
    QHash<QString, Declared> counted;      // page -> usage key
    QHash<QString, QList<Declared>> later; // document -> pages its controls may lead to before they exist
    // The step index's families, in the order of their numbers (AFS1, AGS2 ... IGNIT16).
    QList<IndexEntry> index;
    QStringList documents;
    // Documents whose pages are looked at on the way (pop-ups), not steps of a job.
    QSet<QString> consultedDocuments;
    QStringList errors; // "document:line: what"

    const PageRow *row(const QString &page) const;
    const PageRow *rowForTextLayer(const QString &textlayer) const;
    const TextLayerSource *textLayer(const QString &name) const;
    const ReadingSetup *reading(const QString &page) const;
    // The nav-bar title of a family prefix, and the usage key of a counted page.
    QString navtitle(const QString &prefix) const { return navtitles.value(prefix).value; }
    QString usageKey(const QString &page) const { return counted.value(page).value; }
    // Every page a page can lead to: its controls' targets and its reading's outcomes.
    QStringList routesOf(const PageRow &row) const;
};

} // namespace ardevo
