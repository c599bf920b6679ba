/*
 * Turns the line-based text of content documents into entries of a ContentModel. read() cuts each
 * line into a keyword and a rest, then sends it to a document-level handler or, by the block that
 * is open, to the layer or setup handler. A page row closes the block; a text or reading line
 * closes it too and opens its own if accepted, so the order of lines decides where content lands.
 * The handlers check their line, report problems through error() and write into one shared model,
 * which also lets them spot repeats across documents.
 */
#include "core/contentreader.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace ardevo {

namespace {

// Only the outermost pair of quotes comes off, and blanks inside it survive: "a "b" c" becomes a
// "b" c. Text without quotes just has its ends trimmed.
QString unquote(QString s)
{
    s = s.trimmed();
    if (s == QLatin1String("\"\""))
        return {};
    // A lone quote mark both starts and ends with a quote, so the size test keeps it from being
    // cut as if it were a pair.
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return s;
}

// Bullets are absent from this table: readLayerLine() knows them by their leading dash before it
// looks up a keyword here. A word missing from the table is reported as an unknown line.
const QHash<QString, LineKind> &layerKinds()
{
    static const QHash<QString, LineKind> kinds = {
        {QStringLiteral("title"), LineKind::Title},     {QStringLiteral("p"), LineKind::Paragraph},
        {QStringLiteral("safety"), LineKind::Safety},   {QStringLiteral("value"), LineKind::Value},
        {QStringLiteral("ask"), LineKind::Ask},         {QStringLiteral("note"), LineKind::Note},
        {QStringLiteral("picture"), LineKind::Picture}, {QStringLiteral("buttons"), LineKind::Buttons},
        {QStringLiteral("label"), LineKind::Label},     {QStringLiteral("field"), LineKind::Field},
        {QStringLiteral("gap"), LineKind::Gap},         {QStringLiteral("popup"), LineKind::Popup},
        {QStringLiteral("close"), LineKind::Close},     {QStringLiteral("end"), LineKind::End},
    };
    return kinds;
}

// How many values a line kind needs after its keyword.
int valuesNeeded(LineKind kind)
{
    switch (kind) {
    case LineKind::Field: return 3;
    case LineKind::Picture: return 2;
    case LineKind::Gap:
    case LineKind::Popup:
    case LineKind::Close: return 1;
    // readLayerLine() asks only for the kinds whose rest it splits into args, so the default is
    // never used there to judge a title, a label or a row of buttons.
    default: return 0;
    }
}

// One of a fixed set of words; false, and `out` untouched, for any other.
template <typename T>
bool pick(const QHash<QString, T> &words, const QString &word, T &out)
{
    const auto it = words.constFind(word);
    if (it == words.constEnd())
        return false;
    out = *it;
    return true;
}

// Commas and blanks separate alike, and a run of them counts once, so "10, 20 30" gives three
// values and no empty ones.
QStringList splitValues(const QString &s)
{
    // Compiled once: every panel line of every document splits with it.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return s.split(separators, Qt::SkipEmptyParts);
}

} // namespace

// Only records the problem. The caller decides whether to return or go on, so one line can add
// several errors.
void ContentReader::error(const Line &line, const QString &what)
{
    m_model.errors << line.at.text() + QStringLiteral(": ") + what;
}

void ContentReader::read(const QString &text, const QString &document)
{
    m_model.documents << document;
    // No block runs on from one document into the next: each must open its own layer or setup
    // before it gives lines for it.
    m_block = Block::None;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        Line line;
        // Trimming also removes the carriage return that a Windows line ending leaves after the
        // split.
        line.raw = lines[i].trimmed();
        if (line.raw.isEmpty() || line.raw.startsWith(QLatin1Char('#')))
            continue;
        // Blank and comment lines are skipped but still counted, so the place reported is the line
        // an editor shows, starting from 1.
        line.at = {document, i + 1};
        const int sp = line.raw.indexOf(QLatin1Char(' '));
        // A line without a space is all keyword, with an empty rest. The keywords tested below
        // come before the block is looked at, so a layer or a setup cannot use them for lines of
        // its own.
        line.keyword = sp < 0 ? line.raw : line.raw.left(sp);
        line.rest = sp < 0 ? QString() : line.raw.mid(sp + 1).trimmed();

        // Document-level lines may stand anywhere; they do not end a block.
        if (line.keyword == QLatin1String("navtitle"))
            readNavtitle(line);
        else if (line.keyword == QLatin1String("counted"))
            readCounted(line);
        else if (line.keyword == QLatin1String("index"))
            readIndex(line);
        else if (line.keyword == QLatin1String("later"))
            readLater(line);
        else if (line.keyword == QLatin1String("consulted") && line.rest.isEmpty())
            m_model.consultedDocuments.insert(document);
        else if (line.keyword == QLatin1String("page"))
            readPage(line);
        else if (line.keyword == QLatin1String("text"))
            readText(line);
        else if (line.keyword == QLatin1String("reading"))
            readReading(line);
        else if (m_block == Block::Text)
            readLayerLine(line);
        else if (m_block == Block::Reading)
            readSetupLine(line);
        else
            error(line, QStringLiteral("content outside a text layer: ") + line.raw);
    }
    m_block = Block::None;
}

// Only the first bar splits the line, so a title may hold further bars. Giving the same title
// again for a prefix is accepted; a different one is an error, and the earlier title stays.
void ContentReader::readNavtitle(const Line &line)
{
    const int bar = line.rest.indexOf(QLatin1Char('|'));
    const QString prefix = line.rest.left(bar).trimmed();
    QString title = bar < 0 ? QString() : unquote(line.rest.mid(bar + 1));
    if (bar < 0 || prefix.size() != 5 || title.isEmpty()) {
        error(line,
              QStringLiteral("navtitle must read PREFIX | TEXT with a five-character prefix: ") + line.rest);
        return;
    }
    // A document writes a line break as a backslash and an n. They become a real break before the
    // comparison below, because stored titles already hold real ones.
    title.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const auto known = m_model.navtitles.constFind(prefix);
    if (known != m_model.navtitles.constEnd() && known->value != title) {
        error(line, QStringLiteral("navtitle %1 already reads \"%2\" at %3")
                        .arg(prefix, known->value, known->source.text()));
        return;
    }
    m_model.navtitles.insert(prefix, {title, line.at});
}

// Stricter than navtitle: a page can be counted once, and a second line for it is an error even
// when the key is the same.
void ContentReader::readCounted(const Line &line)
{
    const QStringList cols = line.rest.split(QLatin1Char('|'));
    const QString page = cols.value(0).trimmed();
    const QString key = cols.value(1).trimmed();
    if (cols.size() != 2 || page.isEmpty() || key.isEmpty()) {
        error(line, QStringLiteral("counted must read PAGE | KEY: ") + line.rest);
        return;
    }
    const auto known = m_model.counted.constFind(page);
    if (known != m_model.counted.constEnd()) {
        error(line, QStringLiteral("%1 is already counted at %2").arg(page, known->source.text()));
        return;
    }
    m_model.counted.insert(page, {key, line.at});
}

void ContentReader::readLater(const Line &line)
{
    if (line.rest.isEmpty() || line.rest.contains(QLatin1Char(' '))) {
        error(line, QStringLiteral("later names one page: ") + line.rest);
        return;
    }
    // Kept per document, in the order written. The page is not looked up here, so a document may
    // name one that no row has listed yet.
    m_model.later[line.at.document] << Declared{line.rest, line.at};
}

void ContentReader::readIndex(const Line &line)
{
    static const QRegularExpression familyShape(QStringLiteral("^[A-Za-z]+[0-9]+$"));
    const QStringList cols = line.rest.split(QLatin1Char('|'));
    // value() gives an empty string past the last column, so a short line can be filled in first
    // and then judged by the single check below.
    IndexEntry entry{cols.value(0).trimmed(), 0, unquote(cols.value(2)), line.at};
    bool ok = false;
    entry.steps = cols.value(1).trimmed().toInt(&ok);
    // AB12 passes as a family, while AB, 12 and AB12C do not. The sorting further down relies on
    // this, since it takes the digits at the end as the number.
    if (cols.size() != 3 || !familyShape.match(entry.family).hasMatch() || !ok || entry.steps < 1 ||
        entry.subtitle.isEmpty()) {
        error(line, QStringLiteral("index must read FAMILY | STEPS | SUBTITLE, a family being letters then "
                                   "its number: ") +
                        line.rest);
        return;
    }
    for (const IndexEntry &known : std::as_const(m_model.index)) {
        if (known.family == entry.family) {
            error(line,
                  QStringLiteral("%1 is already in the index at %2").arg(entry.family, known.source.text()));
            return;
        }
    }
    // Listed by the family's number, whichever document came first.
    static const QRegularExpression digits(QStringLiteral("[0-9]+$"));
    auto number = [](const IndexEntry &e) { return digits.match(e.family).captured().toInt(); };
    // Comparing numbers puts AB9 before AB10, which comparing text would not. upper_bound lands
    // after entries with an equal number, so those keep their order of arrival. The search needs a
    // list that is already sorted, and inserting at this spot keeps it so.
    auto at =
        std::upper_bound(m_model.index.begin(), m_model.index.end(), entry,
                         [&](const IndexEntry &a, const IndexEntry &b) { return number(a) < number(b); });
    m_model.index.insert(at, entry);
}

// The row joins the model only at the end, once its panels are accepted and its name proves new. A
// fault in a single control or option is reported but does not keep the row out.
void ContentReader::readPage(const Line &line)
{
    // Even a faulty page row closes the open block, so layer lines after it need a new text line
    // first.
    m_block = Block::None;
    const QStringList cols = line.rest.split(QLatin1Char('|'));
    if (cols.size() < 3) {
        error(line, QStringLiteral("a page row needs name | text layer | panels"));
        return;
    }
    PageRow row;
    row.name = cols[0].trimmed();
    row.textlayer = cols[1].trimmed();
    row.source = line.at;
    if (!readPanels(line, cols[2].trimmed(), row))
        return;
    if (cols.size() > 3)
        readControls(line, cols[3], row);
    if (cols.size() > 4)
        readOptions(line, cols[4], row);
    if (m_model.rowIndex.contains(row.name)) {
        error(line, QStringLiteral("page listed twice: ") + row.name);
        return;
    }
    // Taken before the append, when the size of the list is still the index the new row will get.
    m_model.rowIndex.insert(row.name, int(m_model.rows.size()));
    m_model.rows.append(row);
}

// With "3 · 30 20 · a b c" the row gets three panels, two heights and three tints. The last panel
// has no height of its own in the text, as it is left with what the others do not use.
bool ContentReader::readPanels(const Line &line, const QString &panels, PageRow &row)
{
    QString s = panels;
    // The row was already split at its bars, so none is left in this column and the bar can stand
    // in for both separators. The plain dot needs a space on each side, which leaves the point in
    // a height such as 12.5 alone.
    s.replace(QStringLiteral("·"), QStringLiteral("|"));
    s.replace(QStringLiteral(" . "), QStringLiteral("|"));
    const QStringList parts = s.split(QLatin1Char('|'));
    if (parts.size() != 3) {
        error(line, QStringLiteral("panels must read count · heights · tints: ") + panels);
        return false;
    }
    bool ok = false;
    row.panels = parts[0].trimmed().toInt(&ok);
    if (!ok || row.panels < 1 || row.panels > 4) {
        error(line, QStringLiteral("panel count must be 1 to 4: ") + panels);
        return false;
    }
    QStringList heights;
    const QString h = parts[1].trimmed();
    // A single panel has no height to state, so a dash stands for the empty list, which then meets
    // the expected count of 1 - 1 = 0.
    if (h != QStringLiteral("—") && h != QStringLiteral("-"))
        heights = splitValues(h);
    if (heights.size() != row.panels - 1) {
        error(
            line,
            QStringLiteral("%1 panels need %2 heights: %3").arg(row.panels).arg(row.panels - 1).arg(panels));
        return false;
    }
    // The count checks bound both loops that fill the row: at most three heights here and four
    // tints below.
    for (int i = 0; i < heights.size(); ++i)
        row.heights[i] = heights[i].toDouble();
    const QStringList tints = splitValues(parts[2]);
    if (tints.size() != row.panels) {
        error(line, QStringLiteral("%1 panels need %1 tints: %2").arg(row.panels).arg(panels));
        return false;
    }
    for (int i = 0; i < tints.size(); ++i)
        row.tints[i] = tints[i];
    // Each stated panel uses its height plus one space. Reaching the full height exactly is
    // refused too, because nothing would remain for the last panel.
    qreal used = 0;
    for (int i = 0; i < row.panels - 1; ++i)
        used += row.heights[i] + PanelLayout::space;
    if (used >= PanelLayout::fullHeight) {
        error(line, QStringLiteral("panel heights leave no room for the last panel: ") + panels);
        return false;
    }
    return true;
}

// "next → A / B; back → C" gives two routes, the first with the targets A and B in that order. A
// pair that does not read is left out, and the pairs after it are still taken.
void ContentReader::readControls(const Line &line, const QString &column, PageRow &row)
{
    for (QString pair : column.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // An end page that still takes options leaves its controls column blank.
        if (pair.trimmed().isEmpty())
            continue;
        // Either arrow may be written; turning one into the other lets a single split serve both.
        pair.replace(QStringLiteral("→"), QStringLiteral("->"));
        const QStringList ends = pair.split(QStringLiteral("->"));
        if (ends.size() != 2 || ends[0].trimmed().isEmpty() || ends[1].trimmed().isEmpty()) {
            error(line, QStringLiteral("a control must read name → target: ") + pair.trimmed());
            continue;
        }
        ControlRoute route{ends[0].trimmed(), {}, {}};
        for (const QString &t : ends[1].split(QLatin1Char('/'), Qt::SkipEmptyParts))
            route.targets << t.trimmed();
        row.controls.append(route);
    }
}

// Options only switch flags on, so their order does not matter and repeating one changes nothing.
// "text each-show" brings the panels flag with it, so it need not be listed beside "panels
// each-show".
void ContentReader::readOptions(const Line &line, const QString &column, PageRow &row)
{
    for (const QString &opt : column.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Runs of blanks inside an option shrink to one, so "wiring   once" still matches.
        const QString o = opt.simplified();
        if (o == QLatin1String("wiring once"))
            row.wiringOnce = true;
        else if (o == QLatin1String("wiring first-show"))
            row.wiringFirstShow = true;
        else if (o == QLatin1String("panels each-show"))
            row.panelsEachShow = true;
        else if (o == QLatin1String("text each-show"))
            row.textEachShow = row.panelsEachShow = true;
        else if (o == QLatin1String("class"))
            row.hasClass = true;
        else if (o == QLatin1String("goto show"))
            row.showsGoto = true;
        else if (o == QLatin1String("entry"))
            row.entry = true;
        else
            error(line, QStringLiteral("unknown option ") + o);
    }
}

// A repeated name leaves the block closed. The first layer keeps its lines, and the layer lines
// that follow are reported instead of being mixed into it.
void ContentReader::readText(const Line &line)
{
    m_block = Block::None;
    if (m_model.layers.contains(line.rest)) {
        error(line, QStringLiteral("text layer written twice: ") + line.rest);
        return;
    }
    TextLayerSource src;
    src.name = line.rest;
    src.source = line.at;
    // Stored while still empty, so a layer without lines also counts as written when its name
    // comes again.
    m_model.layers.insert(line.rest, src);
    m_layer = line.rest;
    m_block = Block::Text;
    // Until its first band line a layer is in band 1 with neither flag, whatever the layer before
    // it ended with.
    m_band = 1;
    m_bandTop = false;
    m_bandDark = false;
}

// Adds no line of its own: it sets what readLayerLine() stamps on the lines that follow, up to the
// next band or text line. Both flags are worked out afresh, so "band 2 dark" after "band 1 top"
// drops the top.
void ContentReader::readBand(const Line &line)
{
    const QStringList a = line.rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_band = a.value(0).toInt();
    m_bandTop = a.contains(QStringLiteral("top"));
    m_bandDark = a.contains(QStringLiteral("dark"));
    if (m_band < 1 || m_band > 4)
        error(line, QStringLiteral("band must be 1 to 4"));
}

// Reads pairs such as ok=Yes | no="Not now". The first equals sign splits a pair, so a label may
// hold another one. Bars are cut before quotes are looked at, so a label cannot contain a bar.
void ContentReader::readButtons(const Line &line, ContentLine &out)
{
    for (const QString &b : line.rest.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const int eq = b.indexOf(QLatin1Char('='));
        if (eq < 0) {
            error(line, QStringLiteral("a button must read name=Label: ") + b.trimmed());
            continue;
        }
        out.buttons << NamedButton{b.left(eq).trimmed(), unquote(b.mid(eq + 1))};
    }
}

void ContentReader::readLayerLine(const Line &line)
{
    if (line.keyword == QLatin1String("band")) {
        readBand(line);
        return;
    }
    ContentLine out;
    out.line = line.at.line;
    out.band = m_band;
    out.bandTop = m_bandTop;
    out.bandDark = m_bandDark;
    // The line was trimmed, so a dash with nothing after it has no space left and does not count
    // as a bullet.
    if (line.raw.startsWith(QLatin1String("- "))) {
        out.kind = LineKind::Bullet;
        out.text = line.raw.mid(2).trimmed();
    } else if (const auto kind = layerKinds().constFind(line.keyword); kind == layerKinds().constEnd()) {
        error(line, QStringLiteral("unknown line: ") + line.raw);
        return;
    } else {
        out.kind = *kind;
        switch (out.kind) {
        case LineKind::Buttons: readButtons(line, out); break;
        case LineKind::Label: {
            const int sp = line.rest.indexOf(QLatin1Char(' '));
            // The first word becomes the only argument and the remainder, without its quotes, the
            // text. A label of one word has an empty text.
            out.args << (sp < 0 ? line.rest : line.rest.left(sp));
            out.text = sp < 0 ? QString() : unquote(line.rest.mid(sp + 1));
            break;
        }
        case LineKind::Picture:
        case LineKind::Field:
        case LineKind::Gap:
        case LineKind::Popup:
        case LineKind::Close:
            out.args = line.rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (out.args.size() < valuesNeeded(out.kind))
                error(line,
                      QStringLiteral("%1 needs %2 values").arg(line.keyword).arg(valuesNeeded(out.kind)));
            break;
        default: out.text = line.rest; break;
        }
    }
    m_model.layers[m_layer].lines.append(out);
}

// As with text layers, a refused line leaves the block closed, so the setup lines after it cannot
// change the setup that was open before.
void ContentReader::readReading(const Line &line)
{
    m_block = Block::None;
    if (line.rest.isEmpty() || line.rest.contains(QLatin1Char(' '))) {
        error(line, QStringLiteral("reading names one page: ") + line.rest);
        return;
    }
    if (const ReadingSetup *known = m_model.reading(line.rest)) {
        error(line, QStringLiteral("reading %1 already set up at %2").arg(line.rest, known->source.text()));
        return;
    }
    ReadingSetup setup;
    setup.page = line.rest;
    setup.source = line.at;
    m_model.readings << setup;
    // An index rather than a pointer, since the list may move its elements when another setup is
    // added.
    m_reading = int(m_model.readings.size()) - 1;
    m_block = Block::Reading;
}

// "any" stands for no limit on its side: "any 40" runs from minus infinity to 40. Equal limits are
// allowed and leave one value. A failure is reported here, so callers must not report it again.
bool ContentReader::readRange(const Line &line, const QStringList &values, ReadingRange &out)
{
    auto limit = [](const QString &v, double unbounded, bool *ok) {
        if (v == QLatin1String("any")) {
            *ok = true;
            return unbounded;
        }
        return v.toDouble(ok);
    };
    bool okLow = false, okHigh = false;
    out.low = limit(values.value(0), -INFINITY, &okLow);
    out.high = limit(values.value(1), INFINITY, &okHigh);
    if (values.size() != 2 || !okLow || !okHigh || out.low > out.high) {
        error(line, QStringLiteral("range must read LOW HIGH (a number or any): ") + line.rest);
        return false;
    }
    return true;
}

bool ContentReader::readOutcome(const Line &line, ReadingOutcome &out)
{
    using K = ReadingOutcome::Kind;
    static const QHash<QString, K> kinds = {{QStringLiteral("show"), K::Show},
                                            {QStringLiteral("overlay"), K::Overlay},
                                            {QStringLiteral("reveal"), K::PartB},
                                            {QStringLiteral("thermistor"), K::Thermistor}};
    const QStringList words = line.rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto kind = kinds.constFind(words.value(0));
    // The kind may be read only after it is known to be found, so the order of the two tests
    // matters. All kinds but the thermistor need exactly one target word.
    const bool needsTarget = kind != kinds.constEnd() && *kind != K::Thermistor;
    if (kind == kinds.constEnd() || words.size() != (needsTarget ? 2 : 1)) {
        error(line, QStringLiteral("an outcome reads show PAGE, overlay PAGE, reveal GROUP or thermistor: ") +
                        line.rest);
        return false;
    }
    // For the thermistor there is no second word, and value(1) leaves the target empty.
    out = {*kind, words.value(1)};
    return true;
}

// Most branches store their value and tell through ok whether it read, and the one message at the
// end covers them all. Branches that use readRange() or readOutcome() return early, since those
// report for themselves. ok starts out true, so empty, warning and refusal lines may have a blank
// text.
void ContentReader::readSetupLine(const Line &line)
{
    ReadingSetup &s = m_model.readings[m_reading];
    const QString &k = line.keyword;
    const QStringList values = line.rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = true;
    if (k == QLatin1String("field")) {
        const QStringList r = splitValues(line.rest);
        bool okx = false, oky = false, okw = false, okh = false;
        s.rect = QRectF(r.value(0).toDouble(&okx), r.value(1).toDouble(&oky), r.value(2).toDouble(&okw),
                        r.value(3).toDouble(&okh));
        // Exactly four numbers, x, y, width and height, as in "10, 20, 80, 16", with both sizes
        // above zero.
        ok = r.size() == 4 && okx && oky && okw && okh && s.rect.width() > 0 && s.rect.height() > 0;
    } else if (k == QLatin1String("allowed")) {
        s.allowed = unquote(line.rest);
        ok = !s.allowed.isEmpty();
    } else if (k == QLatin1String("length")) {
        s.maxLength = line.rest.toInt(&ok);
        ok = ok && s.maxLength > 0;
    } else if (k == QLatin1String("enter")) {
        static const QHash<QString, EnterPolicy> policies = {
            {QStringLiteral("after-two"), EnterPolicy::AfterTwoCharacters},
            {QStringLiteral("always"), EnterPolicy::Always},
            {QStringLiteral("always-once"), EnterPolicy::AlwaysOnce},
            {QStringLiteral("on-focus-loss"), EnterPolicy::OnFocusLoss}};
        ok = pick(policies, line.rest, s.policy);
    } else if (k == QLatin1String("live")) {
        static const QHash<QString, LiveTest> tests = {
            {QStringLiteral("none"), LiveTest::None},
            {QStringLiteral("first-key"), LiveTest::FirstKey},
            {QStringLiteral("three-characters"), LiveTest::ThreeCharacters}};
        ok = pick(tests, line.rest, s.live);
    } else if (k == QLatin1String("range")) {
        if (values.value(0) == QLatin1String("Spiral")) {
            // Read into a separate range first, so that the setup gains a Spiral range only from a
            // line that reads. mid(1) drops the word itself, leaving the two limits.
            ReadingRange spiral;
            if (readRange(line, values.mid(1), spiral))
                s.spiralRange = spiral;
        } else {
            readRange(line, values, s.range);
        }
        return;
    } else if (k == QLatin1String("empty")) {
        s.emptyPrompt = unquote(line.rest);
    } else if (k == QLatin1String("warning")) {
        s.liveWarning = unquote(line.rest);
    } else if (k == QLatin1String("refusal")) {
        s.refusal = unquote(line.rest);
    } else if (k == QLatin1String("unit")) {
        s.unit = unquote(line.rest);
        ok = !s.unit.isEmpty();
    } else if (k == QLatin1String("label")) {
        s.label = unquote(line.rest);
        ok = !s.label.isEmpty();
    } else if (k == QLatin1String("flagged")) {
        readOutcome(line, s.flagged);
        return;
    } else if (k == QLatin1String("accepted")) {
        readOutcome(line, s.accepted);
        return;
    } else if (k == QLatin1String("place")) {
        static const QHash<QString, EnterPlacement> sides = {{QStringLiteral("auto"), EnterPlacement::Auto},
                                                             {QStringLiteral("right"), EnterPlacement::Right},
                                                             {QStringLiteral("left"), EnterPlacement::Left}};
        ok = pick(sides, line.rest, s.placement);
    } else if (k == QLatin1String("frame")) {
        s.hasFrame = true;
        s.hidesFrameEachShow = line.rest == QLatin1String("each-show");
        // Written alone, the line just asks for the frame; each-show is the one word it may carry.
        ok = line.rest.isEmpty() || s.hidesFrameEachShow;
    } else if (k == QLatin1String("focus")) {
        s.focusGainHides = line.rest == QLatin1String("hides");
        ok = s.focusGainHides;
    } else if (k == QLatin1String("tap")) {
        s.tapEndsFocusWatch = line.rest == QLatin1String("ends-focus-watch");
        ok = s.tapEndsFocusWatch;
    } else {
        error(line, QStringLiteral("unknown reading line: ") + line.raw);
        return;
    }
    if (!ok)
        error(line, QStringLiteral("%1 does not read right: %2").arg(k, line.rest));
}

// Name order also settles clashes: the document read first keeps its entry, and the later one gets
// the error.
void ContentReader::readFolder(const QString &folder, ContentModel &model)
{
    const QDir dir(folder);
    const auto files = dir.entryList({QStringLiteral("*.page")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            // This goes to the log and not to the model's errors, and the rest of the folder is
            // still read.
            qCWarning(diag) << "content document cannot be read:" << file;
            continue;
        }
        // Each document gets a fresh reader, so only the model carries over from one to the next.
        ContentReader(model).read(QString::fromUtf8(f.readAll()), file);
    }
}

ContentModel ContentReader::readFolder(const QString &folder)
{
    ContentModel model;
    readFolder(folder, model);
    return model;
}

} // namespace ardevo
