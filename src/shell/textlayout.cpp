#include "shell/textlayout.h"

#include "core/log.h"
#include "render/control.h"
#include "render/label.h"
#include "render/scheme.h"
#include "render/svgart.h"
#include "render/symbollibrary.h"
#include "shell/panelstack.h"
#include "shell/textlayer.h"

#include <QGraphicsRectItem>
#include <QtMath>
#include <QPen>
#include <QRegularExpression>

namespace ardevo {

namespace {

constexpr qreal margin = 24;
constexpr qreal buttonHeight = 92;

// Plain twin of htmlOf: drops every double asterisk and turns a written backslash and n into a
// real line break.
QString plainOf(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("**"), QString());
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

QString htmlOf(const QString &text)
{
    // Escaping comes first: done later it would turn the added b and br tags into visible text.
    QString html = text.toHtmlEscaped();
    // The lazy match ends at the nearest closing pair, so two bold words in a line stay two. Line
    // breaks are still written as backslash and n here, so bold may span them.
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    html.replace(QStringLiteral("\\n"), QStringLiteral("<br>"));
    return html;
}

// The safety red alone is too dark a pair for the blue tint; on its pale
// strip it reads above 10:1 on every tint. The strip reaches into the
// spacing around the line, so a safety line takes no more room than before.
void backSafetyLine(QGraphicsItem *parent, qreal top, qreal height, qreal width)
{
    constexpr qreal padX = 8, padY = 4;
    auto *strip = new SafetyBacking(QSizeF(width + 2 * padX, height + 2 * padY), parent);
    strip->setPos(-padX, top - padY);
    strip->setZValue(-1);
}

// A block a little below the middle reads as centred; the nudge never takes
// it closer than the clearance to the band's bottom edge.
qreal centredIn(const QRectF &band, qreal h)
{
    constexpr qreal clearance = 16, nudge = 4;
    // With a band from 0 to 300, a block of 100 lands at 100 + 4 = 104. A block of 290 gives 9,
    // which the bottom limit pulls to -6 and the top limit lifts to 16: the top clearance wins,
    // and the excess runs out below.
    const qreal y = band.top() + (band.height() - h) / 2 + nudge;
    return qMax(band.top() + clearance, qMin(y, band.bottom() - clearance - h));
}

Button::Style styleFor(const QString &name)
{
    if (name.startsWith(QLatin1String("tap")))
        return Button::Style::Picture;
    if (name.startsWith(QLatin1String("next")))
        return Button::Style::Next;
    return Button::Style::Answer;
}

int matchingEnd(const QList<ContentLine> &lines, int popupAt)
{
    // popupAt must be a popup line, which raises the depth to 1. For popup, popup, end, end at 0
    // to 3, a start at 0 returns 3 and a start at 1 returns 2. Without a matching end the result
    // is the size of the list.
    int depth = 0;
    for (int j = popupAt; j < lines.size(); ++j) {
        if (lines[j].kind == LineKind::Popup)
            ++depth;
        else if (lines[j].kind == LineKind::End && --depth == 0)
            return j;
    }
    return int(lines.size());
}

// Words at the scheme's size: `size` is the normal one.
qreal sized(qreal size)
{
    return size * Scheme::current().textScale();
}

Label::Style inkStyle(bool dark)
{
    Label::Style st;
    st.color = Scheme::current().ink(dark);
    st.size = sized(st.size);
    return st;
}

// Bold words centred across the flow: headings, values, questions.
Label::Style centred(bool dark, qreal size)
{
    Label::Style st = inkStyle(dark);
    st.size = sized(size);
    st.bold = true;
    st.align = Qt::AlignHCenter;
    return st;
}

// A block of rich text across the flow, indented by `indent`; `role` is
// what it is to a screen reader.
Label *addText(const QString &text, const Label::Style &style, qreal indent, QGraphicsItem *parent,
               qreal width, qreal &y, TextRole role = TextRole::Plain)
{
    auto *label = new Label(QString(), QString(), style, width - indent, parent);
    label->setHtmlText(htmlOf(text), plainOf(text));
    label->setTextRole(role);
    label->setPos(indent, y);
    y += label->boundingRect().height();
    return label;
}

} // namespace

void TextLayout::layTitle(const ContentLine &line, Flow &flow) const
{
    addText(line.text, centred(flow.dark, 32), 0, flow.parent, flow.width, flow.y, TextRole::Heading);
    flow.after(12);
}

void TextLayout::layParagraph(const ContentLine &line, Flow &flow) const
{
    addText(line.text, inkStyle(flow.dark), 0, flow.parent, flow.width, flow.y);
    flow.after(8);
}

void TextLayout::layBullet(const ContentLine &line, Flow &flow) const
{
    const Label::Style st = inkStyle(flow.dark);
    auto *dot = new Label(QString(), QStringLiteral("•"), st, -1, flow.parent);
    dot->setTextRole(TextRole::Decoration);
    dot->setPos(4, flow.y);
    addText(line.text, st, 30, flow.parent, flow.width, flow.y);
    flow.after(6);
}

void TextLayout::laySafety(const ContentLine &line, Flow &flow) const
{
    Label::Style st = inkStyle(flow.dark);
    st.bold = true;
    // In the sun the mark and the strip say "safety"; the words keep the ink.
    const Scheme &scheme = Scheme::current();
    st.color = scheme.sun() ? scheme.ink(flow.dark)
                            : (flow.dark ? QColor(0xff, 0xc4, 0xb8) : QColor(0x6a, 0x0a, 0x0a));
    const qreal top = flow.y;
    auto *mark = new WarningMark(flow.parent);
    mark->setPos(0, flow.y + 1);
    addText(line.text, st, 40, flow.parent, flow.width, flow.y, TextRole::Safety);
    if (!flow.dark)
        backSafetyLine(flow.parent, top, flow.y - top, flow.width);
    flow.after(10);
}

void TextLayout::layValue(const ContentLine &line, Flow &flow) const
{
    flow.y += 10;
    const qreal top = flow.y;
    addText(line.text, centred(flow.dark, 28), 12, flow.parent, flow.width - 12, flow.y, TextRole::Value);
    auto *box = new ValueBox(QSizeF(flow.width, flow.y - top + 20), flow.parent);
    box->setPos(0, top - 10);
    box->setZValue(-1);
    flow.y += 10;
    flow.after(10);
}

void TextLayout::layAsk(const ContentLine &line, Flow &flow) const
{
    Label::Style st = centred(flow.dark, 30);
    st.color = Scheme::current().sun() ? Scheme::current().ink(flow.dark)
                                       : (flow.dark ? QColor(Qt::white) : QColor(0x0e, 0x22, 0x38));
    addText(line.text, st, 0, flow.parent, flow.width, flow.y, TextRole::Question);
    flow.after(16);
}

void TextLayout::layNote(const ContentLine &line, Flow &flow) const
{
    Label::Style st = inkStyle(flow.dark);
    st.size = sized(22);
    st.color = Scheme::current().sun() ? Scheme::current().ink(flow.dark)
                                       : (flow.dark ? QColor(0xdd, 0xe4, 0xea) : QColor(0x33, 0x33, 0x33));
    addText(line.text, st, 0, flow.parent, flow.width, flow.y, TextRole::Note);
    flow.after(6);
}

void TextLayout::layLabel(const ContentLine &line, Flow &flow) const
{
    Label::Style st = inkStyle(flow.dark);
    st.bold = true;
    st.align = Qt::AlignHCenter;
    auto *label = new Label(line.args.value(0), plainOf(line.text), st, flow.width, flow.parent);
    label->setPos(0, flow.y);
    flow.y += qMax<qreal>(label->boundingRect().height(), 34);
    flow.after(8);
}

void TextLayout::layGap(const ContentLine &line, Flow &flow) const
{
    // Added without after(), so a gap at the end of a run counts towards its height. A missing or
    // unreadable number adds 0.
    flow.y += line.args.value(0).toDouble();
}

void TextLayout::layPicture(const ContentLine &line, Flow &flow) const
{
    const QString symbol = line.args.value(0);
    const qreal h = line.args.value(1).toDouble();
    auto art = m_symbols.art(symbol);
    if (!art) {
        qCWarning(diag) << flow.layer << "shows a picture that is not packaged:" << symbol;
        flow.y += h;
        return;
    }
    auto *svg = new SvgPicture(art, symbol, flow.parent, m_symbols.words(symbol));
    const QSizeF natural = art->viewBoxF().size();
    qreal scale = natural.height() > 0 ? h / natural.height() : 1;
    if (natural.width() * scale > flow.width)
        scale = flow.width / natural.width();
    svg->setScale(scale);
    svg->setPos((flow.width - natural.width() * scale) / 2, flow.y);
    flow.y += natural.height() * scale;
    flow.pictures += natural.height() * scale;
    flow.after(10);
}

void TextLayout::layButtons(const ContentLine &line, Flow &flow) const
{
    const qreal gap = 20;
    const int k = int(line.buttons.size());
    // Two buttons in a width of 592 get (592 - 20) / 2 = 286 each, the second at 306. qMax keeps
    // an empty line from dividing by zero.
    const qreal bw = (flow.width - gap * (k - 1)) / qMax(1, k);
    for (int b = 0; b < k; ++b) {
        const NamedButton &named = line.buttons[b];
        auto *button =
            new Button(named.name, named.label, QSizeF(bw, buttonHeight), styleFor(named.name), flow.parent);
        button->setPos(b * (bw + gap), flow.y);
    }
    flow.y += buttonHeight;
    flow.after(12);
}

void TextLayout::layField(const ContentLine &line, Flow &flow) const
{
    const qreal w = line.args.value(1).toDouble();
    const qreal h = line.args.value(2).toDouble();
    // With large words the field goes where its slot lands, and the Enter
    // button beside it is taller than the slot: room for it above and below.
    const qreal besides = Scheme::current().large() ? qMax<qreal>(0, (88 - h) / 2) : 0;
    flow.y += besides;
    auto *slot = new FieldSlot(line.args.value(0), QSizeF(w, h), flow.parent);
    slot->setPos((flow.width - w) / 2, flow.y);
    flow.y += h + besides;
    flow.after(12);
}

int TextLayout::layPopup(const QList<ContentLine> &lines, int at, Flow &flow) const
{
    // A card inside a card: laid over its parent card, not into the flow.
    const int end = matchingEnd(lines, at);
    // Inside a card flow.parent is the inner rectangle and its parent item the card, so the new
    // card hangs on the card itself. Adding both margins back to flow.width gives it the same
    // width, and an area height of 0 leaves out the centring.
    QGraphicsItem *card = flow.parent->parentItem() ? flow.parent->parentItem() : flow.parent;
    // It covers its parent card, so the parent's close control cannot be mistaken for its own.
    Card *inner = layCard(lines, at, end, card, flow.width + 2 * margin, 0, flow.layer);
    inner->setPos(0, 0);
    return end;
}

// Lays one run of content lines top to bottom into the flow's parent.
// Returns the height used.
qreal TextLayout::layRun(const QList<ContentLine> &lines, int from, int to, Flow flow, qreal *pictures) const
{
    for (int i = from; i < to; ++i) {
        const ContentLine &line = lines[i];
        flow.trailing = 0;
        switch (line.kind) {
        case LineKind::Title: layTitle(line, flow); break;
        case LineKind::Paragraph: layParagraph(line, flow); break;
        case LineKind::Bullet: layBullet(line, flow); break;
        case LineKind::Safety: laySafety(line, flow); break;
        case LineKind::Value: layValue(line, flow); break;
        case LineKind::Ask: layAsk(line, flow); break;
        case LineKind::Note: layNote(line, flow); break;
        case LineKind::Label: layLabel(line, flow); break;
        case LineKind::Gap: layGap(line, flow); break;
        case LineKind::Picture: layPicture(line, flow); break;
        case LineKind::Buttons: layButtons(line, flow); break;
        case LineKind::Field: layField(line, flow); break;
        case LineKind::Popup: i = layPopup(lines, i, flow); break;
        case LineKind::Close: // placed by the card itself, top right
        case LineKind::End: break;
        }
    }
    if (pictures)
        *pictures = flow.pictures;
    return flow.y - flow.trailing;
}

Card *TextLayout::layCard(const QList<ContentLine> &lines, int at, int end, QGraphicsItem *parent,
                          qreal width, qreal areaHeight, const QString &layer) const
{
    QString closeName;
    for (int j = at + 1, depth = 0; j < end; ++j) {
        if (lines[j].kind == LineKind::Popup)
            ++depth;
        else if (lines[j].kind == LineKind::End)
            --depth;
        else if (depth == 0 && lines[j].kind == LineKind::Close)
            closeName = lines[j].args.value(0);
    }
    auto *card = new Card(lines[at].args.value(0), QSizeF(width, 100), parent);
    auto *inner = new QGraphicsRectItem(card);
    inner->setPen(Qt::NoPen);
    inner->setAcceptedMouseButtons(Qt::NoButton);
    const qreal top = closeName.isEmpty() ? 28 : 108;
    const qreal h = layRun(lines, at + 1, end, Flow{inner, width - 2 * margin, false, layer});
    inner->setPos(margin, top);
    const qreal cardH = top + h + 28;
    card->setSize(QSizeF(width, cardH));
    if (!closeName.isEmpty()) {
        auto *x = new Button(closeName, QStringLiteral("✕"), QSizeF(88, 88), Button::Style::Plain, card);
        x->setPos(width - 88 - 12, 12);
        // The cross is drawn; its name is said.
        x->setAccessibleName(QStringLiteral("Cerrar"));
        x->setCloses(true);
    }
    if (areaHeight > 0)
        card->setY(qMax<qreal>(20, (areaHeight - cardH) / 2));
    card->setZValue(10);
    card->setVisible(false);
    return card;
}

void TextLayout::layBand(TextLayer *layer, const QList<ContentLine> &lines, int from, int to,
                         const QList<QRectF> &bands) const
{
    const ContentLine &first = lines[from];
    const int bandNo = first.band;
    const QRectF band = bands.value(bandNo - 1, bands.isEmpty() ? QRectF(0, 0, 640, 941) : bands.last());
    if (bandNo > bands.size())
        layer->overflows << QStringLiteral("band %1 of a page with %2 panels").arg(bandNo).arg(bands.size());
    auto *group = new QGraphicsRectItem(layer);
    group->setPen(Qt::NoPen);
    group->setAcceptedMouseButtons(Qt::NoButton);
    // A dark ground lies 16 units inside the band; its words keep 16 more from its edge.
    const qreal inset = first.bandDark ? 32 : margin;
    Flow flow{group, band.width() - 2 * inset, first.bandDark, layer->objectName()};
    const qreal h = layRun(lines, from, to, flow);
    const qreal room = band.height() - 2 * 16;
    const qreal y = first.bandTop ? band.top() + 20 : centredIn(band, h);
    group->setPos(band.left() + inset, y);
    if (first.bandDark) {
        // Light words need their own dark ground: what lies beneath may be anything.
        auto *ground = new ValueBox(QSizeF(band.width() - 2 * 16, h + 2 * 24), layer);
        ground->setDark(true);
        ground->setPos(band.left() + 16, y - 24);
        ground->setZValue(-1);
    }
    if (h - 8 > room + 4)
        layer->overflows << QStringLiteral("band %1: %2 of %3 units").arg(bandNo).arg(int(h)).arg(int(room));
}

namespace {

// The height a band needs around words `h` high: the clearance above and
// below, and a dark ground's own margin.
qreal bandNeed(qreal h, bool dark)
{
    return h + 2 * 16 + 16 + (dark ? 48 : 0);
}

} // namespace

QList<QRectF> TextLayout::shareBands(const TextLayerSource &source, const QList<QRectF> &bands) const
{
    const QList<ContentLine> &lines = source.lines;
    const int n = int(bands.size());
    QList<qreal> words(n, 0), pictures(n, 0);
    QList<bool> dark(n, false);
    // Each band's words and pictures, laid once where nobody sees them.
    QGraphicsRectItem scratch;
    for (int i = 0; i < lines.size();) {
        if (lines[i].kind == LineKind::Popup) {
            i = matchingEnd(lines, i) + 1;
            continue;
        }
        int j = i;
        while (j < lines.size() && lines[j].band == lines[i].band && lines[j].kind != LineKind::Popup)
            ++j;
        const int b = lines[i].band - 1;
        if (b >= 0 && b < n) {
            const qreal inset = lines[i].bandDark ? 32 : margin;
            qreal pics = 0;
            const qreal h =
                layRun(lines, i, j, Flow{&scratch, bands[b].width() - 2 * inset, lines[i].bandDark, source.name}, &pics);
            words[b] = qMax(words[b], h - pics);
            pictures[b] = qMax(pictures[b], pics);
            dark[b] = lines[i].bandDark;
        }
        i = j;
    }
    const qreal available = ClassB2::fullHeight - ClassB2::space * (n - 1);
    auto needs = [&](qreal scale) {
        QList<qreal> out(n);
        for (int b = 0; b < n; ++b)
            out[b] = words[b] + pictures[b] * scale > 0 ? bandNeed(words[b] + pictures[b] * scale, dark[b]) : 0;
        return out;
    };
    QList<qreal> need = needs(1);
    qreal total = 0;
    for (qreal v : need)
        total += v;
    // Pictures keep their size: their own words are drawn as small as they
    // may be already.
    if (total > available) {
        // More than a screen even so: every band takes what it needs (its
        // pictures whole) and the page scrolls.
        QList<QRectF> out;
        qreal top = 0;
        for (int b = 0; b < n; ++b) {
            const qreal h = qCeil(qMax(bands[b].height(), need[b]));
            out << QRectF(bands[b].left(), top, bands[b].width(), h);
            top += h + ClassB2::space;
        }
        return out;
    }
    // Each band keeps its own height where that holds its words; the room
    // left over goes to the bands that need more, and what is still left is
    // shared out as the page's own heights share it.
    QList<qreal> heights(n);
    qreal wanted = 0, spare = 0;
    for (int b = 0; b < n; ++b) {
        heights[b] = bands[b].height();
        if (need[b] > heights[b])
            wanted += need[b] - heights[b];
        else
            spare += heights[b] - need[b];
    }
    if (wanted <= 0)
        return bands;
    const qreal given = qMin(wanted, spare);
    for (int b = 0; b < n; ++b) {
        if (need[b] > bands[b].height())
            heights[b] = bands[b].height() + (need[b] - bands[b].height()) * given / wanted;
        else if (spare > 0)
            heights[b] = bands[b].height() - (bands[b].height() - need[b]) * given / spare;
    }
    QList<QRectF> out;
    qreal top = 0;
    for (int b = 0; b < n; ++b) {
        const qreal h = b + 1 == n ? ClassB2::fullHeight - top : qRound(heights[b]);
        out << QRectF(bands[b].left(), top, bands[b].width(), h);
        top += h + ClassB2::space;
    }
    return out;
}

TextLayer *TextLayout::build(const TextLayerSource &source, const QList<QRectF> &given) const
{
    auto *layer = new TextLayer(source.name);
    const QList<QRectF> bands =
        Scheme::current().large() && !given.isEmpty() ? shareBands(source, given) : given;
    layer->bands = bands;
    const QList<ContentLine> &lines = source.lines;
    int i = 0;
    while (i < lines.size()) {
        if (lines[i].kind == LineKind::Popup) {
            const int end = matchingEnd(lines, i);
            layCard(lines, i, end, layer, 640 - 2 * 28, ClassB2::fullHeight, source.name)->setX(28);
            i = end + 1;
            continue;
        }
        // A run of lines of one band.
        int j = i;
        while (j < lines.size() && lines[j].band == lines[i].band && lines[j].kind != LineKind::Popup)
            ++j;
        layBand(layer, lines, i, j, bands);
        i = j;
    }
    return layer;
}

} // namespace ardevo
