/*
 * Finds numbers with units in Spanish text and compares them with the facts of a FactBase; each
 * disagreement becomes one message, and an empty list means nothing to report. Text is first
 * normalised, then quantitiesIn() cuts it into quantities with a unit, a position and a rounding
 * tolerance. FactChecker::checkWords() guesses from nearby cue words which fact a quantity means,
 * while checkStated() is told the fact's id. The drawing and parts list functions split their
 * documents into single texts, pass these to the checker and put file and line before its
 * messages.
 */
#include "core/factchecks.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace ardevo {

namespace {

// Units whose every value the base holds: a number in one of them that is
// no fact of the base is a fact the words made up. Counts of screws, times
// and pipe sizes are left to the cues: the guide names many of them.
const QSet<QString> &closedUnits()
{
    // Looked up with the unit as written, before kilohms become ohms, so both resistance units are
    // listed. A unit left out, such as "min" or "lb", is reported only when a cue ties the number
    // to a fact.
    static const QSet<QString> units{
        QStringLiteral("V CA"),  QStringLiteral("V CC"),  QStringLiteral("V"),
        QStringLiteral("Ω"),     QStringLiteral("kΩ"),    QStringLiteral("pulg. c.a."),
        QStringLiteral("°F"),    QStringLiteral("A"),     QStringLiteral("lb·pie"),
        QStringLiteral("N·m"),   QStringLiteral("gpm"),   QStringLiteral("BTU/h"),
        QStringLiteral("µF"),    QStringLiteral("psi"),   QStringLiteral("gal"),
        QStringLiteral("tubos"), QStringLiteral("pernos")};
    return units;
}

// The pattern is a piece of a regular expression, the canonical form the one name by which units
// are compared. Both are UTF-8, hence the fromUtf8() calls where they are read.
struct UnitSpelling {
    const char *pattern;
    const char *canonical;
};

// Longest spellings first, so that "V CA" is not read as "V".
const UnitSpelling spellings[] = {
    {R"(pulg\.? ?c\.? ?a\.?)", "pulg. c.a."},
    {R"(V ?CA)", "V CA"},
    {R"(V ?CC)", "V CC"},
    {R"(kΩ)", "kΩ"},
    {R"(Ω)", "Ω"},
    {R"(° ?F)", "°F"},
    {R"(lb·pie)", "lb·pie"},
    {R"(N·m)", "N·m"},
    {R"(gpm)", "gpm"},
    {R"(BTU/h)", "BTU/h"},
    {R"([µμ]F)", "µF"},
    {R"(psi)", "psi"},
    {R"(gal)", "gal"},
    {R"(VA)", "VA"},
    {R"(V)", "V"},
    {R"(A)", "A"},
    {R"(minutos?)", "min"},
    {R"(min)", "min"},
    {R"(segundos?)", "s"},
    {R"(s)", "s"},
    {R"(tubos)", "tubos"},
    {R"(pernos)", "pernos"},
    {R"(tornillos)", "tornillos"},
    {R"(pasadas)", "pasadas"},
    {R"(intentos?)", "intentos"},
    {R"(lb)", "lb"},
};

// Keeps the table's order, since an alternation tries its branches from left to right. The pieces
// must hold no capture group of their own: quantitiesIn() reads its captures by number, and an
// extra group would shift them.
QString unitAlternation()
{
    QStringList parts;
    for (const UnitSpelling &s : spellings)
        parts << QString::fromUtf8(s.pattern);
    return parts.join(QLatin1Char('|'));
}

// Turns a written spelling into its canonical one: "VCA" gives "V CA". What matches no pattern
// comes back as it was written.
QString canonicalUnit(const QString &written)
{
    // Compiled once, on the first call. Each pattern is anchored at both ends, so "V CA" cannot
    // pass as "V" here whatever the order.
    static const QList<QPair<QRegularExpression, QString>> compiled = [] {
        QList<QPair<QRegularExpression, QString>> out;
        for (const UnitSpelling &s : spellings)
            out.append({QRegularExpression(QStringLiteral("^(?:%1)$").arg(QString::fromUtf8(s.pattern))),
                        QString::fromUtf8(s.canonical)});
        return out;
    }();
    for (const auto &c : compiled)
        if (c.first.match(written).hasMatch())
            return c.second;
    return written;
}

// The words as a technician reads them: one minus sign, no stress marks.
QString plain(const QString &text)
{
    // The first three replacements keep the length, but dropping "**" and turning a written
    // backslash and n into one space shorten the text. Offsets in a Quantity therefore count in
    // the plain text, not in the raw one.
    QString t = text;
    t.replace(QChar(0x2212), QLatin1Char('-'));
    t.replace(QChar(0x00a0), QLatin1Char(' '));
    t.replace(QChar(0x202f), QLatin1Char(' '));
    t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    t.replace(QStringLiteral("**"), QString());
    return t;
}

double numberOf(QString s, int *decimals)
{
    s.remove(QLatin1Char(' '));
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    *decimals = dot < 0 ? 0 : int(s.size() - dot - 1);
    if (s.startsWith(QLatin1String("-.")))
        s.insert(1, QLatin1Char('0'));
    else if (s.startsWith(QLatin1Char('.')))
        s.prepend(QLatin1Char('0'));
    return s.toDouble();
}

// Has exactly one capture group, on which the capture numbers of its users rest. The lookbehind
// refuses digits that follow a letter, point, slash or hyphen, so neither the 333 of "SV333" nor
// the 2 of "1/2" is a number. "199 900" is read whole, as groups of three digits after a space
// belong to the same number.
const QString numberPattern =
    QStringLiteral(R"((?<![\w./-])(-?(?:\d{1,3}(?: \d{3})+(?![\d.])|\d+)(?:\.\d+)?|-?\.\d+))");

const QHash<QString, int> &numberWords()
{
    // Lower case keys: the caller must fold the word before looking it up. A word that is not
    // here, "veinte" for one, is not read as a count.
    static const QHash<QString, int> words{
        {QStringLiteral("un"), 1},       {QStringLiteral("uno"), 1},     {QStringLiteral("una"), 1},
        {QStringLiteral("dos"), 2},      {QStringLiteral("tres"), 3},    {QStringLiteral("cuatro"), 4},
        {QStringLiteral("cinco"), 5},    {QStringLiteral("seis"), 6},    {QStringLiteral("siete"), 7},
        {QStringLiteral("ocho"), 8},     {QStringLiteral("nueve"), 9},   {QStringLiteral("diez"), 10},
        {QStringLiteral("once"), 11},    {QStringLiteral("doce"), 12},   {QStringLiteral("trece"), 13},
        {QStringLiteral("catorce"), 14}, {QStringLiteral("quince"), 15}, {QStringLiteral("dieciséis"), 16}};
    return words;
}

// A value in the unit a comparison is made in: kilohms as ohms.
double scaled(double v, const QString &unit)
{
    return unit == QStringLiteral("kΩ") ? v * 1000 : v;
}

// Must rename the same units that scaled() converts. If one changed without the other, 10 kΩ would
// be compared with 10000 Ω as 10 against 10000.
QString comparedUnit(const QString &unit)
{
    return unit == QStringLiteral("kΩ") ? QStringLiteral("Ω") : unit;
}

bool unitsMeet(const QString &written, const QString &stated)
{
    const QString a = comparedUnit(written), b = comparedUnit(stated);
    if (a == b)
        return true;
    // A bare "V" is either kind of volt.
    const bool av = a == QLatin1String("V"), bv = b == QLatin1String("V");
    // The space in the prefix matters: it takes in "V CA" and "V CC" but not "VA". The two kinds
    // of volt do not meet each other, only the bare "V".
    const bool aVolt = a.startsWith(QLatin1String("V ")), bVolt = b.startsWith(QLatin1String("V "));
    return (av && bVolt) || (bv && aVolt);
}

// The small extra margin, which grows with the stated value, absorbs binary rounding at the very
// edge: "0.2" has a tolerance of 0.05 and must meet 0.25 however the subtraction rounds.
bool near(double written, double stated, double tolerance)
{
    return std::abs(written - stated) <= tolerance + 1e-9 * std::max(1.0, std::abs(stated));
}

// Whether the quantity states the fact's value: a range its range, a single
// number its value or one end of its range ("más de 20 °F").
bool states(const Quantity &q, const Fact &f)
{
    if (!f.value.isNumeric())
        return false;
    // The tolerance is scaled with the value: "10.0 kΩ" carries 0.05 kΩ, so it stands for 10000 Ω
    // give or take 50.
    const double tol = scaled(q.tolerance, q.unit);
    const double lo = scaled(q.low, q.unit), hi = scaled(q.high, q.unit);
    const double flo = scaled(f.value.low, f.unit), fhi = scaled(f.value.high, f.unit);
    // A written range never states a single number, and both its ends must agree.
    if (q.ranged)
        return f.value.kind == FactValue::Kind::Range && near(lo, flo, tol) && near(hi, fhi, tol);
    // For a plain number both ends are equal and the two tests are one. Against a range of 20 to
    // 28, "20" and "28" pass, but "24" does not, although it lies inside.
    return near(lo, flo, tol) || near(lo, fhi, tol);
}

QString spokenWithUnit(const Fact &f)
{
    QString v = f.value.spoken();
    if (!f.unit.isEmpty())
        v += QLatin1Char(' ') + f.unit;
    return v;
}

// The cue as whole words of the (lower case) words.
bool says(const QString &lowerWords, const QString &cue)
{
    if (cue.isEmpty())
        return false;
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    // Moves on one character after a failed hit, so a cue buried in a longer word does not hide a
    // later whole one: "gas" is refused in "gasto" and still found further on.
    for (qsizetype at = lowerWords.indexOf(cue); at >= 0; at = lowerWords.indexOf(cue, at + 1)) {
        const qsizetype end = at + cue.size();
        // A boundary is asked for only where the cue's own edge is a letter, digit or underscore;
        // a cue that starts or ends with a sign may touch its neighbours.
        const bool startOk = at == 0 || !wordChar(lowerWords[at - 1]) || !wordChar(cue[0]);
        const bool endOk = end >= lowerWords.size() || !wordChar(lowerWords[end]) || !wordChar(cue.back());
        if (startOk && endOk)
            return true;
    }
    return false;
}

// Characters between a cue of the words and the quantity (0 where they
// touch or overlap); -1 where the words do not name the cue.
constexpr int farAway = 1 << 20;
// Added to the gap of a cue that follows its quantity. This ranks the cues in three bands: before
// the quantity (plain character counts), after it (from 65536) and named only around the line
// (farAway), as long as texts stay shorter than 65536 characters.
constexpr int afterwards = 1 << 16;

// The quantity's offset must count in the same text as lowerWords, so this suits the line's own
// words and not those around it; for the latter checkWords() uses says() and farAway.
int cueDistance(const QString &lowerWords, const QString &cue, const Quantity &q)
{
    if (cue.isEmpty())
        return -1;
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    int best = -1;
    for (qsizetype at = lowerWords.indexOf(cue); at >= 0; at = lowerWords.indexOf(cue, at + 1)) {
        const qsizetype end = at + cue.size();
        const bool startOk = at == 0 || !wordChar(lowerWords[at - 1]) || !wordChar(cue[0]);
        const bool endOk = end >= lowerWords.size() || !wordChar(lowerWords[end]) || !wordChar(cue.back());
        if (!startOk || !endOk)
            continue;
        // A label stands before its value ("Plano: 40 a 75 Ω · Espiral: ..."):
        // a cue after the quantity counts only where none stands before it.
        const qsizetype gap = end <= q.at                 ? q.at - end
                              : at >= q.at + q.length ? afterwards + (at - (q.at + q.length))
                                                      : 0;
        // The best of all occurrences wins. In "Plano: 40 a 75 Ω · Espiral" the quantity runs from
        // 7 to 16: "plano" ends at 5 and gets 2, "espiral" starts at 19 and gets 65536 + 3.
        best = best < 0 ? int(gap) : std::min(best, int(gap));
    }
    return best;
}

// Holds the offset at which the name starts and the name in the form the facts use, so that it
// compares directly with their supply, gas and model.
struct Mention {
    qsizetype at;
    QString value;
};

// Where the words name a supply voltage, a gas or a model.
struct Mentions {
    // Each list is in text order, because the matches are taken from left to right; before()
    // depends on that.
    QList<Mention> supply, gas, model;

    explicit Mentions(const QString &t)
    {
        // "120/240 V" names no supply: 120 has no V of its own and 240 follows a slash. "120 V CA"
        // does count as one.
        static const QRegularExpression supplyRe(QStringLiteral(R"((?<![\d/.])(120|240) ?V(?![\w/]))"));
        // "propano" and "glp" both become "propane", and case does not matter.
        static const QRegularExpression gasRe(QStringLiteral(R"((?<!\w)(natural|propano|glp)(?!\w))"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::UseUnicodePropertiesOption);
        // The space is dropped, so "CB 175" and "CB175" give the same model. A further digit rules
        // the match out, which keeps longer numbers from passing as models.
        static const QRegularExpression modelRe(
            QStringLiteral(R"((?<![A-Za-z])(SV|CB) ?(175|200|250|300|333|400)(?!\d))"));
        for (auto it = supplyRe.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            supply << Mention{m.capturedStart(), m.captured(1)};
        }
        for (auto it = gasRe.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            gas << Mention{m.capturedStart(), m.captured(1).toLower() == QLatin1String("natural")
                                                  ? QStringLiteral("natural")
                                                  : QStringLiteral("propane")};
        }
        for (auto it = modelRe.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            model << Mention{m.capturedStart(), m.captured(1) + m.captured(2)};
        }
    }

    // The last mention that starts at or before the offset, or an empty string. A mention thus
    // holds until the next one: in "120 V: 20 Ω; 240 V: 40 Ω" the 20 belongs to 120 and the 40 to
    // 240. A mention that is itself the quantity counts for it too.
    static QString before(const QList<Mention> &list, qsizetype at)
    {
        QString out;
        for (const Mention &m : list)
            if (m.at <= at)
                out = m.value;
        return out;
    }
};

// Rules a fact out only on a contradiction: where the fact or the context leaves supply, gas or
// model open, it fits. With several models in the context, one that suits the fact is enough.
bool fits(const Fact &f, const FactContext &q, const FactBase &base)
{
    if (!f.supply.isEmpty() && !q.supply.isEmpty() && f.supply != q.supply)
        return false;
    if (!f.gas.isEmpty() && !q.gas.isEmpty() && f.gas != q.gas)
        return false;
    if (!q.models.isEmpty()) {
        if (!f.model.isEmpty() && !q.models.contains(f.model))
            return false;
        if (!f.line.isEmpty() && std::none_of(q.models.begin(), q.models.end(),
                                              [&](const QString &m) { return base.lineOf(m) == f.line; }))
            return false;
    }
    return true;
}

// The fact that says the same for the other supply voltage.
QString otherSupply(const QString &id)
{
    // Changes the first occurrence only. An id with neither voltage comes back unchanged, so the
    // caller then finds the same fact again and must skip it, which its comparison of the supplies
    // does.
    QString s = id;
    if (s.contains(QLatin1String("120")))
        s.replace(s.indexOf(QLatin1String("120")), 3, QStringLiteral("240"));
    else if (s.contains(QLatin1String("240")))
        s.replace(s.indexOf(QLatin1String("240")), 3, QStringLiteral("120"));
    return s;
}

QString listOf(const QList<const Fact *> &facts)
{
    // Four facts at most, with an ellipsis for the rest, to keep a message readable when a cue is
    // shared by many.
    QStringList out;
    for (const Fact *f : facts.mid(0, 4))
        out << QStringLiteral("%1 is %2").arg(f->id, spokenWithUnit(*f));
    if (facts.size() > 4)
        out << QStringLiteral("…");
    return out.join(QStringLiteral("; "));
}

} // namespace

// Works in passes of falling priority: ranges, single numbers with a unit, then numbered drills,
// sets and counts in words. A later pass skips characters that an earlier one has claimed, so "20
// a 28 V CA" yields one range and not a second quantity "28 V CA".
QList<Quantity> quantitiesIn(const QString &raw)
{
    const QString text = plain(raw);
    QList<Quantity> out;
    static const QString units = unitAlternation();
    // Captures: 1 the first number, 2 its unit if written, 3 the second number, 4 the unit of
    // both. The closing lookahead makes the unit end there, or "5 sensores" would be read as 5
    // seconds.
    static const QRegularExpression range(
        QStringLiteral(R"(%1(?: ?(%2))?(?: a | al |–| – | y )%1 ?(%2)(?![\w²]))").arg(numberPattern, units),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression single(QStringLiteral(R"(%1 ?(%2)(?![\w²]))").arg(numberPattern, units),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression drill(QStringLiteral(R"((?<!\w)n\.? ?º ?(\d+))"));
    static const QRegularExpression set(QStringLiteral(R"((?<!\w)juego de (\d+))"));
    static const QRegularExpression counted(
        QStringLiteral(R"((?<!\w)(\w+) (tubos|pernos|tornillos|pasadas|intentos)(?!\w))"),
        QRegularExpression::UseUnicodePropertiesOption);

    QList<QPair<qsizetype, qsizetype>> taken;
    // Spans are half open, start and length, so two that merely touch do not overlap.
    auto free = [&](qsizetype at, qsizetype len) {
        for (const auto &t : std::as_const(taken))
            if (at < t.first + t.second && t.first < at + len)
                return false;
        return true;
    };
    for (auto it = range.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // "entre 108 y 132": a "y" joins a range only after "entre".
        if (m.captured(0).contains(QLatin1String(" y ")) &&
            !text.left(m.capturedStart()).trimmed().endsWith(QLatin1String("entre")))
            continue;
        // "20 V a 200 kΩ" is two quantities, not a range.
        if (!m.captured(2).isEmpty() && canonicalUnit(m.captured(2)) != canonicalUnit(m.captured(4)))
            continue;
        // A range refused above never reaches "taken", which leaves its numbers for the single
        // pass to read one by one.
        int d1 = 0, d2 = 0;
        Quantity q;
        q.ranged = true;
        const double a = numberOf(m.captured(1), &d1), b = numberOf(m.captured(3), &d2);
        // A range written downwards, "28 a 20", is turned round, as FactValue::range() does with
        // the stated one.
        q.low = std::min(a, b);
        q.high = std::max(a, b);
        q.unit = canonicalUnit(m.captured(4));
        // Half a unit of the last written digit, taken from the finer end: "3.5 a 14" has one
        // decimal at most, hence 0.05 for both ends.
        q.tolerance = 0.5 * std::pow(10.0, -std::max(d1, d2));
        q.at = m.capturedStart();
        q.length = m.capturedLength();
        q.written = m.captured(0);
        out << q;
        taken << qMakePair(q.at, q.length);
    }
    for (auto it = single.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (!free(m.capturedStart(), m.capturedLength()))
            continue;
        int d = 0;
        Quantity q;
        q.low = q.high = numberOf(m.captured(1), &d);
        q.unit = canonicalUnit(m.captured(2));
        // "20" may stand for 19.5 to 20.5, "20.0" only for 19.95 to 20.05: the more digits are
        // written, the closer the fact must be.
        q.tolerance = 0.5 * std::pow(10.0, -d);
        q.at = m.capturedStart();
        q.length = m.capturedLength();
        q.written = m.captured(0);
        out << q;
        taken << qMakePair(q.at, q.length);
    }
    // For whole numbers after a fixed phrase. The tolerance of 0.5 lets 41 meet 41 but neither 40
    // nor 42.
    auto count = [&](const QRegularExpression &re, const QString &unit) {
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (!free(m.capturedStart(), m.capturedLength()))
                continue;
            Quantity q;
            q.low = q.high = m.captured(1).toDouble();
            q.unit = unit;
            q.tolerance = 0.5;
            q.at = m.capturedStart();
            q.length = m.capturedLength();
            q.written = m.captured(0);
            out << q;
        }
    };
    count(drill, QStringLiteral("n.º"));
    count(set, QStringLiteral("juego"));
    for (auto it = counted.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString word = m.captured(1).toLower();
        // The pattern takes any word before the noun, so "los tubos" gets this far and is dropped
        // here.
        if (!numberWords().contains(word) || !free(m.capturedStart(), m.capturedLength()))
            continue;
        Quantity q;
        q.low = q.high = numberWords().value(word);
        q.unit = m.captured(2) == QLatin1String("intentos") ? QStringLiteral("intentos") : m.captured(2);
        q.tolerance = 0.5;
        q.at = m.capturedStart();
        q.length = m.capturedLength();
        q.written = m.captured(0);
        out << q;
    }
    // The passes appended their finds one after another; sorting puts them, and the messages made
    // from them, in reading order.
    std::sort(out.begin(), out.end(), [](const Quantity &a, const Quantity &b) { return a.at < b.at; });
    return out;
}

FactChecker::FactChecker(const FactBase &base) : m_base(base) {}

FactContext FactChecker::contextOf(const QString &text) const
{
    const QString t = plain(text);
    const Mentions m(t);
    FactContext c;
    // Sets, so that a voltage or gas named twice still counts as one.
    QSet<QString> supplies, gases;
    for (const Mention &s : m.supply)
        supplies.insert(s.value);
    for (const Mention &g : m.gas)
        gases.insert(g.value);
    // Words that name both voltages (or both gases) are about neither.
    if (supplies.size() == 1)
        c.supply = *supplies.begin();
    if (gases.size() == 1)
        c.gas = *gases.begin();
    // Unlike voltage and gas, several models are all kept, in the order in which they are first
    // named: a text may be about more than one heater.
    for (const Mention &mm : m.model)
        if (!c.models.contains(mm.value))
            c.models << mm.value;
    return c;
}

// Checks the quantities of raw; around is not checked itself but lends cues, context and the other
// voltage's value. Each quantity is narrowed to the facts that share its unit and heaters, then to
// those with the nearest cue, and passes if it states one of these.
QStringList FactChecker::checkWords(const QString &raw, const FactContext &context,
                                    const QString &around) const
{
    const QString text = plain(raw);
    const QString words = (text + QLatin1Char(' ') + plain(around)).toLower();
    const QString ownWords = text.toLower();
    const Mentions mentions(text);
    // What the surrounding words name goes before the caller's context, item by item. The line's
    // own mentions go before both, but they depend on the position and are added for each
    // quantity.
    const FactContext outside = [&] {
        FactContext c = contextOf(around);
        if (c.supply.isEmpty())
            c.supply = context.supply;
        if (c.gas.isEmpty())
            c.gas = context.gas;
        if (c.models.isEmpty())
            c.models = context.models;
        return c;
    }();
    const QList<Quantity> found = quantitiesIn(text);
    // Used only to see whether the other voltage's value is given as well. The offsets of the
    // second part count in another text and must not be mixed with those of the first.
    const QList<Quantity> nearby = found + quantitiesIn(around);
    QStringList problems;
    for (const Quantity &q : found) {
        // A range that starts at zero is still checked.
        if (!q.ranged && q.low == 0)
            continue; // a reading of zero is a finding, not a fact
        FactContext at = outside;
        if (const QString s = Mentions::before(mentions.supply, q.at); !s.isEmpty())
            at.supply = s;
        if (const QString g = Mentions::before(mentions.gas, q.at); !g.isEmpty())
            at.gas = g;
        if (const QString m = Mentions::before(mentions.model, q.at); !m.isEmpty())
            at.models = {m};
        const bool closed = closedUnits().contains(q.unit);
        // These point into the list that facts() returns by reference, so the base must not change
        // while they are in use.
        QList<const Fact *> candidates, cued;
        QHash<const Fact *, int> cues;
        for (const Fact &f : m_base.facts()) {
            if (!f.value.isNumeric() || !unitsMeet(q.unit, f.unit) || !fits(f, at, m_base))
                continue;
            candidates << &f;
            // How near the line's own words name the fact; a fact named only by
            // the words around the line (its title, its row) is named from afar.
            int named = -1;
            // The smallest distance over all cues of the fact. A hit in the line's own words
            // replaces farAway whichever comes first, as each distance there is smaller.
            for (const QString &c : f.said) {
                const int d = cueDistance(ownWords, c.toLower(), q);
                if (d >= 0)
                    named = named < 0 ? d : std::min(named, d);
                else if (named < 0 && says(words, c.toLower()))
                    named = farAway;
            }
            if (named >= 0) {
                cued << &f;
                cues.insert(&f, named);
            }
        }
        // A range is read against ranges; a single number against values and the ends of ranges.
        auto shaped = [&](const QList<const Fact *> &list) {
            QList<const Fact *> out;
            for (const Fact *f : list)
                if (!q.ranged || f->value.kind == FactValue::Kind::Range)
                    out << f;
            return out;
        };
        // The shape is sorted out before the nearest cue is sought. Otherwise a single value with
        // a closer cue could push out the range that was meant and leave nothing to compare.
        candidates = shaped(candidates);
        cued = shaped(cued);
        // A number is its own fact's: the one whose cue stands nearest to it.
        // Another fact's value, met by chance under a cue named further away
        // ("enfriar" for the drain, where the line says "el motor"), does not
        // make it right.
        int nearest = farAway;
        for (const Fact *f : std::as_const(cued))
            nearest = std::min(nearest, cues.value(f));
        // Facts at the same distance all stay, so a cue shared by several facts accepts the value
        // of any of them. If all were named from afar, none is dropped.
        cued.erase(std::remove_if(cued.begin(), cued.end(),
                                  [&](const Fact *f) { return cues.value(f) > nearest; }),
                   cued.end());
        // Without a cue, a closed unit is compared with every fact that fits, and a number in any
        // other unit passes without a message.
        const QList<const Fact *> pool = !cued.isEmpty() ? cued : closed ? candidates : QList<const Fact *>{};
        if (pool.isEmpty()) {
            if (closed)
                problems << QStringLiteral("\"%1\": the fact base states nothing in %2 for these heaters")
                                .arg(q.written.trimmed(), q.unit);
            continue;
        }
        QList<const Fact *> matched;
        for (const Fact *f : pool)
            if (states(q, *f))
                matched << f;
        if (matched.isEmpty()) {
            if (!cued.isEmpty()) {
                problems << QStringLiteral("\"%1\" differs from the fact base: %2")
                                .arg(q.written.trimmed(), listOf(cued));
            } else {
                // The nearest values, to help the writer find which fact was meant.
                QList<const Fact *> byDistance = pool;
                // Distance is measured from the low ends, in scaled units, so kilohms and ohms
                // sort together.
                const double v = scaled(q.low, q.unit);
                std::sort(byDistance.begin(), byDistance.end(), [&](const Fact *a, const Fact *b) {
                    return std::abs(scaled(a->value.low, a->unit) - v) <
                           std::abs(scaled(b->value.low, b->unit) - v);
                });
                problems << QStringLiteral("\"%1\" is no fact of the base (nearest: %2)")
                                .arg(q.written.trimmed(), listOf(byDistance.mid(0, 2)));
            }
            continue;
        }
        // A value that differs by supply voltage is given for both, unless the words say which.
        if (!at.supply.isEmpty())
            continue;
        // One matched fact that holds for either supply is enough to let the number stand without
        // naming a voltage.
        const bool allBySupply =
            std::all_of(matched.begin(), matched.end(), [](const Fact *f) { return !f->supply.isEmpty(); });
        if (!allBySupply)
            continue;
        for (const Fact *f : std::as_const(matched)) {
            const Fact *other = m_base.fact(otherSupply(f->id));
            // No message where the other voltage has no fact of its own, or has the same value.
            if (!other || other->supply == f->supply || other->value.spoken() == f->value.spoken())
                continue;
            // The other value may stand anywhere in the line or around it; for a range, one of its
            // ends is enough.
            const bool givenToo = std::any_of(nearby.begin(), nearby.end(), [&](const Quantity &n) {
                return unitsMeet(n.unit, other->unit) && states(n, *other);
            });
            if (!givenToo)
                problems << QStringLiteral(
                                "\"%1\" is the %2 V value only; say so, or give the %3 V value too (%4)")
                                .arg(q.written.trimmed(), f->supply, other->supply, spokenWithUnit(*other));
            break;
        }
    }
    // A text fact (a tube material) named among its choices must be the model's.
    for (const Fact &f : m_base.facts()) {
        // Here the models must come from around the line or from the caller. With none known,
        // there is no telling whose material the words should name.
        if (f.choices.isEmpty() || !fits(f, outside, m_base) || outside.models.isEmpty())
            continue;
        if (!std::any_of(f.said.begin(), f.said.end(), [&](const QString &c) { return says(words, c); }))
            continue;
        const QString own = f.value.texts.value(0).toLower();
        for (const QString &choice : f.choices) {
            // A line that names the model's own word beside another choice passes, since it may be
            // comparing the two. One message per fact is enough, hence the break.
            if (choice.toLower() != own && says(text.toLower(), choice.toLower()) &&
                !says(text.toLower(), own)) {
                problems
                    << QStringLiteral("\"%1\" differs from the fact base: %2 is %3").arg(choice, f.id, own);
                break;
            }
        }
    }
    // The same wrong value written twice in a line gives the same message twice; the first one
    // stays in its place.
    problems.removeDuplicates();
    return problems;
}

// For a text tied to one fact by its id. No cues or context are needed, but the text must state
// the fact: one with no number at all fails a numeric fact.
QStringList FactChecker::checkStated(const QString &raw, const QString &id) const
{
    // Goes through value() and not fact(), so ids that the base derives are accepted too.
    const auto value = m_base.value(id);
    if (!value)
        return {QStringLiteral("states %1, which the fact base does not hold").arg(id)};
    const QString text = plain(raw);
    if (!value->isNumeric()) {
        // Quote signs, case and runs of spaces do not count, so 1 1/2 with or without its closing
        // quote sign is the same. Every word of the fact must then occur in the text.
        auto folded = [](QString s) {
            s.remove(QLatin1Char('"'));
            return s.toLower().simplified();
        };
        for (const QString &t : value->texts)
            if (!folded(text).contains(folded(t)))
                return {QStringLiteral("\"%1\" differs from the fact base: %2 is %3")
                            .arg(raw.simplified(), id, value->spoken())};
        return {};
    }
    // Null for a derived value, which has no entry in the list; the unit is then empty and the
    // number is compared unscaled unless the text writes a unit.
    const Fact *fact = m_base.fact(id);
    const QString unit = fact ? fact->unit : QString();
    // The numbers of the text, in the unit it writes or the fact's own.
    static const QRegularExpression numberRe(numberPattern);
    QList<Quantity> numbers;
    const QList<Quantity> withUnits = quantitiesIn(text);
    for (auto it = numberRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        int d = 0;
        Quantity q;
        q.low = q.high = numberOf(m.captured(1), &d);
        q.tolerance = 0.5 * std::pow(10.0, -d);
        q.unit = unit;
        q.at = m.capturedStart();
        // A number inside a quantity takes over its unit. Both ends of "5 a 10 kΩ" thus become
        // kilohms, although only the second is followed by the unit.
        for (const Quantity &w : withUnits)
            if (w.at <= q.at && q.at < w.at + w.length)
                q.unit = w.unit;
        numbers << q;
    }
    // A stand-alone fact with just value and unit, all that states() reads, so derived values go
    // through the same comparison as listed ones.
    Fact expected;
    expected.value = *value;
    expected.unit = unit;
    bool ok = false;
    if (value->kind == FactValue::Kind::Range) {
        // Tries each pair of neighbouring numbers, whatever words stand between them, so other
        // numbers in the text do no harm. With fewer than two numbers the loop does not run and
        // the range counts as not stated.
        for (qsizetype i = 0; i + 1 < numbers.size() && !ok; ++i) {
            Quantity q = numbers[i];
            q.ranged = true;
            q.low = std::min(numbers[i].low, numbers[i + 1].low);
            q.high = std::max(numbers[i].low, numbers[i + 1].low);
            // The coarser end sets the tolerance for both: "20 a 28.0" is held to 0.5.
            q.tolerance = std::max(numbers[i].tolerance, numbers[i + 1].tolerance);
            ok = states(q, expected);
        }
    } else {
        ok = std::any_of(numbers.begin(), numbers.end(),
                         [&](const Quantity &q) { return states(q, expected); });
    }
    if (!ok)
        return {QStringLiteral("\"%1\" differs from the fact base: %2 is %3")
                    .arg(raw.simplified(), id, spokenWithUnit(expected).trimmed())};
    return {};
}

// Reads the whole drawing first and checks afterwards, because the words around a text are its
// row, known only once all texts are gathered.
QStringList checkDrawingFacts(const QByteArray &svg, const QString &file, const FactChecker &checker)
{
    struct Words {
        QString text, fact, group;
        QStringList models;
        double y = 0;
        qint64 line = 0;
    };
    // What an element hands down to its children: the transforms above it, joined into a key, and
    // the models it is drawn for.
    struct Frame {
        QString transform;
        QStringList models;
    };
    QList<Words> words;
    // Starts with one empty frame, so the root element has something to inherit and the parent's
    // frame, last but one, exists for any element.
    QList<Frame> stack{{}};
    QXmlStreamReader xml(svg);
    Words *open = nullptr;
    int depthInText = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            Frame f = stack.last();
            // The slash is added even without a transform, so the key also tells how deep the
            // group lies.
            f.transform += QLatin1Char('/') + a.value(QLatin1String("transform")).toString();
            // Replaces the inherited models for this element and all below it.
            if (a.hasAttribute(QLatin1String("data-model")))
                f.models = a.value(QLatin1String("data-model"))
                               .toString()
                               .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            stack << f;
            if (open) {
                ++depthInText;
            } else if (xml.name() == QLatin1String("text")) {
                Words w;
                w.fact = a.value(QLatin1String("data-fact")).toString();
                // The parent's key, not the text's own: a transform on the text itself does not
                // set it apart from its neighbours.
                w.group = stack[stack.size() - 2].transform;
                w.models = f.models;
                w.y = a.value(QLatin1String("y")).toDouble();
                w.line = xml.lineNumber();
                words << w;
                // Points into the list, which may move when it grows. That holds because nothing
                // is appended while a text is open: elements inside it only raise depthInText.
                open = &words.last();
                depthInText = 0;
            }
        } else if (xml.isCharacters() && open) {
            open->text += xml.text();
        } else if (xml.isEndElement()) {
            stack.removeLast();
            if (open) {
                // Ends the text at its own closing tag and not at that of a nested element, whose
                // words belong to the same text.
                if (depthInText == 0)
                    open = nullptr;
                else
                    --depthInText;
            }
        }
    }
    // A drawing that does not parse gives this one message; the texts read so far are not checked.
    if (xml.hasError())
        return {QStringLiteral("%1:%2: %3").arg(file).arg(xml.lineNumber()).arg(xml.errorString())};

    // A row: the texts of one group whose baselines lie within 14 units of the next.
    QHash<QString, QList<int>> byGroup;
    for (int i = 0; i < words.size(); ++i)
        byGroup[words[i].group] << i;
    QHash<int, QString> rowOf;
    for (auto g = byGroup.begin(); g != byGroup.end(); ++g) {
        QList<int> &list = g.value();
        std::sort(list.begin(), list.end(), [&](int a, int b) { return words[a].y < words[b].y; });
        int start = 0;
        for (int i = 1; i <= list.size(); ++i) {
            // The gap is measured from the text just above, not from the start of the row:
            // baselines 100, 110 and 120 make one row, while 100, 110 and 130 split before 130.
            // The extra turn at the list's end closes the last row.
            if (i == list.size() || words[list[i]].y - words[list[i - 1]].y > 14) {
                QStringList row;
                for (int j = start; j < i; ++j)
                    row << words[list[j]].text;
                for (int j = start; j < i; ++j)
                    rowOf.insert(list[j], row.join(QStringLiteral(" · ")));
                start = i;
            }
        }
    }
    QStringList problems;
    for (int i = 0; i < words.size(); ++i) {
        const Words &w = words[i];
        const QString at = QStringLiteral("%1:%2: ").arg(file).arg(w.line);
        // A text with a data-fact is held to that fact alone. Any other is searched for
        // quantities, with its row as the surrounding words.
        const QStringList found =
            w.fact.isEmpty() ? checker.checkWords(w.text, FactContext{w.models, {}, {}}, rowOf.value(i))
                             : checker.checkStated(w.text, w.fact);
        for (const QString &p : found)
            problems << at + p;
    }
    return problems;
}

// A name without the CB prefix means the SV line, and one without a size means all models of its
// line. "CBwaterparts175Esp.json" gives those of sizes 175 and 200. A name of another form gives
// an empty list, which fits() takes as no limit on the models.
QStringList modelsOfPartsList(const QString &file, const FactBase &base)
{
    static const QRegularExpression name(
        QStringLiteral(R"((CB)?(water|electrical|burner)parts(\d*)Esp\.json$)"));
    const auto m = name.match(file);
    if (!m.hasMatch())
        return {};
    const QString line = m.captured(1).isEmpty() ? QStringLiteral("SV") : QStringLiteral("CB");
    const QString size = m.captured(3);
    QStringList out;
    for (const QString &model : base.modelsOf(line)) {
        // The second line's 175 water list also serves its 200.
        const QString s = base.sizeOf(model);
        if (size.isEmpty() || s == size ||
            (line == QLatin1String("CB") && m.captured(2) == QLatin1String("water") &&
             size == QLatin1String("175") && s == QLatin1String("200")))
            out << model;
    }
    return out;
}

// Expects an array of arrays of rows. The descriptions are checked as free words, and those of
// known part numbers are also compared literally.
QStringList checkPartsListFacts(const QByteArray &json, const QString &file, const FactChecker &checker)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {QStringLiteral("%1:1: not a JSON array of entries").arg(file)};
    // Each row's "part" and "partnum" stand on lines of their own, in row order.
    QList<int> partLines, numberLines;
    // The parsed document keeps no line numbers, so they are looked up in the raw text: the nth
    // "part" line belongs to the nth row. This needs both keys in each row, each at the start of a
    // line.
    const QList<QByteArray> lines = json.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines[i].trimmed();
        // The closing quote is part of the test, which keeps "partnum" from matching here.
        if (t.startsWith("\"part\""))
            partLines << i + 1;
        else if (t.startsWith("\"partnum\""))
            numberLines << i + 1;
    }
    const FactContext context{modelsOfPartsList(file, checker.base()), {}, {}};
    QStringList problems;
    int row = 0;
    for (const QJsonValue &entry : doc.array()) {
        for (const QJsonValue &r : entry.toArray()) {
            const QJsonObject o = r.toObject();
            const QString part = o.value(QLatin1String("part")).toString();
            const QString number = o.value(QLatin1String("partnum")).toString();
            const int partLine = partLines.value(row, 1), numberLine = numberLines.value(row, partLine);
            ++row;
            for (const QString &p : checker.checkWords(part, context))
                problems << QStringLiteral("%1:%2: %3").arg(file).arg(partLine).arg(p);
            // Empty for a number the base does not list; such a row is not compared.
            const QString known = checker.base().parts().value(number);
            // A kit row names the part it holds, not the kit: only rows that are the part itself are compared.
            if (!known.isEmpty() && !part.startsWith(QLatin1String("Incluido")) && part.trimmed() != known)
                problems << QStringLiteral("%1:%2: %3 is \"%4\" in the fact base, here \"%5\"")
                                .arg(file)
                                .arg(numberLine)
                                .arg(number, known, part.trimmed());
        }
    }
    return problems;
}

} // namespace ardevo
