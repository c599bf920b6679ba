#include "shell/contentlibrary.h"

#include "platform/control.h"
#include "platform/label.h"
#include "platform/log.h"
#include "platform/symbollibrary.h"
#include "shell/pageregistry.h"
#include "shell/panelstack.h"
#include "shell/steppage.h"
#include "shell/textlayer.h"

#include <QDir>
#include <QFile>
#include <QGraphicsSvgItem>
#include <QRegularExpression>

namespace ardevo {

namespace {

constexpr qreal margin = 24;
constexpr qreal buttonHeight = 92;

const QStringList lineKinds = {
    QStringLiteral("band"), QStringLiteral("title"), QStringLiteral("p"), QStringLiteral("safety"),
    QStringLiteral("value"), QStringLiteral("ask"), QStringLiteral("note"), QStringLiteral("picture"),
    QStringLiteral("buttons"), QStringLiteral("label"), QStringLiteral("field"), QStringLiteral("gap"),
    QStringLiteral("popup"), QStringLiteral("close"), QStringLiteral("end")};

QString unquote(QString s)
{
    s = s.trimmed();
    if (s == QLatin1String("\"\""))
        return {};
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return s;
}

QString plainOf(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("**"), QString());
    out.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return out;
}

QString htmlOf(const QString &text)
{
    QString html = text.toHtmlEscaped();
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    html.replace(QStringLiteral("\\n"), QStringLiteral("<br>"));
    return html;
}

Button::Style styleFor(const QString &name)
{
    if (name.startsWith(QLatin1String("tap")))
        return Button::Style::Picture;
    if (name.startsWith(QLatin1String("next")))
        return Button::Style::Next;
    return Button::Style::Answer;
}

bool parsePanels(const QString &panels, PageRow &row, QString &error)
{
    QString s = panels;
    s.replace(QStringLiteral("·"), QStringLiteral("|"));
    s.replace(QStringLiteral(" . "), QStringLiteral("|"));
    const QStringList parts = s.split(QLatin1Char('|'));
    if (parts.size() != 3) {
        error = QStringLiteral("panels must read count · heights · tints: ") + panels;
        return false;
    }
    bool ok = false;
    row.n = parts[0].trimmed().toInt(&ok);
    if (!ok || row.n < 1 || row.n > 4) {
        error = QStringLiteral("panel count must be 1 to 4: ") + panels;
        return false;
    }
    QStringList heights;
    const QString h = parts[1].trimmed();
    if (h != QStringLiteral("—") && h != QStringLiteral("-") && !h.isEmpty())
        heights = h.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (heights.size() != row.n - 1) {
        error = QStringLiteral("%1 panels need %2 heights: %3").arg(row.n).arg(row.n - 1).arg(panels);
        return false;
    }
    qreal *heightOf[3] = {&row.t, &row.u, &row.v};
    for (int i = 0; i < heights.size(); ++i)
        *heightOf[i] = heights[i].toDouble();
    const QStringList tints = parts[2].split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (tints.size() != row.n) {
        error = QStringLiteral("%1 panels need %1 tints: %2").arg(row.n).arg(panels);
        return false;
    }
    for (int i = 0; i < tints.size(); ++i)
        row.tints[i] = tints[i];
    qreal used = 0;
    for (int i = 0; i < row.n - 1; ++i)
        used += *heightOf[i] + ClassB2::space;
    if (used >= ClassB2::fullHeight) {
        error = QStringLiteral("panel heights leave no room for the last panel: ") + panels;
        return false;
    }
    return true;
}

int matchingEnd(const QList<ContentLine> &lines, int popupAt)
{
    int depth = 0;
    for (int j = popupAt; j < lines.size(); ++j) {
        if (lines[j].kind == QLatin1String("popup"))
            ++depth;
        else if (lines[j].kind == QLatin1String("end") && --depth == 0)
            return j;
    }
    return int(lines.size());
}

Card *buildCard(const QList<ContentLine> &lines, int at, int end, QGraphicsItem *parent, qreal width,
                qreal areaHeight, const QString &layerName);

// A block a little below the middle reads as centred; the nudge never takes
// it closer than the clearance to the band's bottom edge.
// `drawn` is how far the block's drawing reaches below its top (a button's
// shadow reaches past the flow).
qreal centredIn(const QRectF &band, qreal h, qreal drawn)
{
    constexpr qreal clearance = 16, nudge = 4;
    const qreal y = band.top() + (band.height() - h) / 2 + nudge;
    return qMax(band.top() + clearance, qMin(y, band.bottom() - clearance - qMax(h, drawn)));
}

// Dark red on the blue tint reads 3.7:1; on its pale strip it reads 9:1 on
// every tint. The strip reaches into the spacing around the line, so a
// safety line takes no more room than before.
void backSafetyLine(QGraphicsItem *parent, qreal top, qreal height, qreal width)
{
    constexpr qreal padX = 8, padY = 4;
    auto *strip = new SafetyBacking(QSizeF(width + 2 * padX, height + 2 * padY), parent);
    strip->setPos(-padX, top - padY);
    strip->setZValue(-1);
}

// Lays one run of content lines top to bottom into `parent`, `width` wide.
// Returns the height used.
qreal layLines(const QList<ContentLine> &lines, int from, int to, QGraphicsItem *parent, qreal width,
               const QString &layerName, bool dark = false)
{
    qreal y = 0;
    qreal trailing = 0; // space after the last element does not count
    const QColor ink = dark ? QColor(Qt::white) : QColor(0x14, 0x14, 0x14);
    auto addLabel = [&](const QString &name, const QString &text, Label::Style style, qreal indent = 0) {
        auto *label = new Label(name, QString(), style, width - indent, parent);
        label->setHtmlText(htmlOf(text), plainOf(text));
        label->setPos(indent, y);
        y += label->boundingRect().height();
        return label;
    };
    for (int i = from; i < to; ++i) {
        const ContentLine &line = lines[i];
        Label::Style st;
        st.color = ink;
        trailing = 0;
        auto after = [&](qreal gap) { y += gap; trailing = gap; };
        if (line.kind == QLatin1String("title")) {
            st.size = 32; st.bold = true; st.align = Qt::AlignHCenter;
            addLabel(QString(), line.text, st);
            after(12);
        } else if (line.kind == QLatin1String("p")) {
            addLabel(QString(), line.text, st);
            after(8);
        } else if (line.kind == QLatin1String("bullet")) {
            auto *dot = new Label(QString(), QStringLiteral("•"), st, -1, parent);
            dot->setPos(4, y);
            addLabel(QString(), line.text, st, 30);
            after(6);
        } else if (line.kind == QLatin1String("safety")) {
            st.bold = true; st.color = dark ? QColor(0xff, 0xc4, 0xb8) : QColor(0x8a, 0x0f, 0x0f);
            auto *mark = new WarningMark(parent);
            mark->setPos(0, y + 1);
            const qreal top = y;
            addLabel(QString(), line.text, st, 40);
            if (!dark)
                backSafetyLine(parent, top, y - top, width);
            after(10);
        } else if (line.kind == QLatin1String("value")) {
            st.size = 28; st.bold = true; st.align = Qt::AlignHCenter;
            y += 10;
            auto *label = new Label(QString(), QString(), st, width - 24, parent);
            label->setHtmlText(htmlOf(line.text), plainOf(line.text));
            label->setPos(12, y);
            const qreal lh = label->boundingRect().height();
            auto *box = new ValueBox(QSizeF(width, lh + 20), parent);
            box->setPos(0, y - 10);
            box->setZValue(-1);
            y += lh + 10;
            after(10);
        } else if (line.kind == QLatin1String("ask")) {
            st.size = 30; st.bold = true; st.align = Qt::AlignHCenter;
            st.color = dark ? QColor(Qt::white) : QColor(0x0e, 0x22, 0x38);
            addLabel(QString(), line.text, st);
            after(16);
        } else if (line.kind == QLatin1String("note")) {
            st.size = 22; st.color = dark ? QColor(0xdd, 0xe4, 0xea) : QColor(0x33, 0x33, 0x33);
            addLabel(QString(), line.text, st);
            after(6);
        } else if (line.kind == QLatin1String("label")) {
            st.bold = true; st.align = Qt::AlignHCenter;
            auto *label = new Label(line.args.value(0), plainOf(line.text), st, width, parent);
            label->setPos(0, y);
            y += qMax<qreal>(label->boundingRect().height(), 34);
            after(8);
        } else if (line.kind == QLatin1String("gap")) {
            y += line.args.value(0).toDouble();
        } else if (line.kind == QLatin1String("picture")) {
            const QString symbol = line.args.value(0);
            const qreal h = line.args.value(1).toDouble();
            auto renderer = SymbolLibrary::instance().renderer(symbol);
            if (!renderer) {
                qCWarning(diag) << layerName << "shows a picture that is not packaged:" << symbol;
                y += h;
                continue;
            }
            auto *svg = new QGraphicsSvgItem(parent);
            svg->setSharedRenderer(renderer.get());
            // The item keeps a raw pointer; the library keeps the renderer alive for the run.
            const QSizeF natural = renderer->viewBoxF().size();
            qreal scale = natural.height() > 0 ? h / natural.height() : 1;
            if (natural.width() * scale > width)
                scale = width / natural.width();
            svg->setScale(scale);
            svg->setPos((width - natural.width() * scale) / 2, y);
            svg->setObjectName(symbol);
            y += natural.height() * scale;
            after(10);
        } else if (line.kind == QLatin1String("buttons")) {
            const QStringList buttons = line.args;
            const qreal gap = 20;
            const int k = int(buttons.size());
            const qreal bw = (width - gap * (k - 1)) / qMax(1, k);
            for (int b = 0; b < k; ++b) {
                const QString entry = buttons[b];
                const int eq = entry.indexOf(QLatin1Char('='));
                const QString name = entry.left(eq).trimmed();
                const QString text = unquote(entry.mid(eq + 1));
                auto *button = new Button(name, text, QSizeF(bw, buttonHeight), styleFor(name), parent);
                button->setPos(b * (bw + gap), y);
            }
            y += buttonHeight;
            after(12);
        } else if (line.kind == QLatin1String("field")) {
            const qreal w = line.args.value(1).toDouble();
            const qreal h = line.args.value(2).toDouble();
            auto *slot = new FieldSlot(line.args.value(0), QSizeF(w, h), parent);
            slot->setPos((width - w) / 2, y);
            y += h;
            after(12);
        } else if (line.kind == QLatin1String("close")) {
            // Placed by the card itself, top right.
        } else if (line.kind == QLatin1String("popup")) {
            // A card inside a card: laid over its parent card, not into the flow.
            const int end = matchingEnd(lines, i);
            QGraphicsItem *card = parent->parentItem() ? parent->parentItem() : parent;
            // It covers its parent card, so the parent's close control cannot be mistaken for its own.
            Card *inner = buildCard(lines, i, end, card, width + 2 * margin, 0, layerName);
            inner->setPos(0, 0);
            i = end;
        }
    }
    return y - trailing;
}

Card *buildCard(const QList<ContentLine> &lines, int at, int end, QGraphicsItem *parent, qreal width,
                qreal areaHeight, const QString &layerName)
{
    QString closeName;
    for (int j = at + 1, depth = 0; j < end; ++j) {
        if (lines[j].kind == QLatin1String("popup"))
            ++depth;
        else if (lines[j].kind == QLatin1String("end"))
            --depth;
        else if (depth == 0 && lines[j].kind == QLatin1String("close"))
            closeName = lines[j].args.value(0);
    }
    auto *card = new Card(lines[at].args.value(0), QSizeF(width, 100), parent);
    auto *inner = new QGraphicsRectItem(card);
    inner->setPen(Qt::NoPen);
    inner->setAcceptedMouseButtons(Qt::NoButton);
    const qreal top = closeName.isEmpty() ? 28 : 108;
    const qreal h = layLines(lines, at + 1, end, inner, width - 2 * margin, layerName);
    inner->setPos(margin, top);
    const qreal cardH = top + h + 28;
    card->setSize(QSizeF(width, cardH));
    if (!closeName.isEmpty()) {
        auto *x = new Button(closeName, QStringLiteral("✕"), QSizeF(88, 88), Button::Style::Plain, card);
        x->setPos(width - 88 - 12, 12);
    }
    if (areaHeight > 0)
        card->setY(qMax<qreal>(20, (areaHeight - cardH) / 2));
    card->setZValue(10);
    card->setVisible(false);
    return card;
}

} // namespace

QString PageRow::targetOf(const QString &control) const
{
    for (const auto &c : controls) {
        if (c.first == control)
            return c.second.section(QLatin1Char('/'), 0, 0).trimmed();
    }
    return {};
}

QStringList TextLayerSource::namedChildren() const
{
    QStringList out;
    for (const ContentLine &line : lines) {
        if (line.kind == QLatin1String("buttons")) {
            for (const QString &entry : line.args)
                out << entry.left(entry.indexOf(QLatin1Char('='))).trimmed();
        } else if (line.kind == QLatin1String("label") || line.kind == QLatin1String("field") ||
                   line.kind == QLatin1String("popup") || line.kind == QLatin1String("close")) {
            out << line.args.value(0);
        }
    }
    return out;
}

ContentLibrary &ContentLibrary::instance()
{
    static ContentLibrary library;
    return library;
}

void ContentLibrary::load(const QString &folder)
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QDir dir(folder);
    const auto files = dir.entryList({QStringLiteral("*.page")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(diag) << "content document cannot be read:" << file;
            continue;
        }
        parse(QString::fromUtf8(f.readAll()), file);
    }
    for (const QString &e : std::as_const(m_errors))
        qCWarning(diag).noquote() << e;
    registerRows();
    SymbolLibrary::instance().addProvider(
        [this](const QString &s) { return m_layers.contains(s); },
        [this](const QString &s) -> QGraphicsObject * {
            const PageRow *r = rowForTextLayer(s);
            QList<QRectF> bands;
            if (r) {
                const auto rects = ClassB2::layout(r->n, r->t, r->u, r->v);
                for (int i = 0; i < r->n; ++i)
                    bands << rects[i];
            } else {
                bands << QRectF(0, 0, 640, ClassB2::fullHeight);
            }
            return buildTextLayer(s, bands);
        });
}

void ContentLibrary::parse(const QString &text, const QString &sourceName)
{
    m_documents << sourceName;
    const QStringList lines = text.split(QLatin1Char('\n'));
    TextLayerSource *layer = nullptr;
    int band = 1;
    bool bandTop = false;
    bool bandDark = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString raw = lines[i].trimmed();
        const QString where = QStringLiteral("%1:%2").arg(sourceName).arg(i + 1);
        if (raw.isEmpty() || raw.startsWith(QLatin1Char('#')))
            continue;
        const int sp = raw.indexOf(QLatin1Char(' '));
        const QString kw = sp < 0 ? raw : raw.left(sp);
        const QString rest = sp < 0 ? QString() : raw.mid(sp + 1).trimmed();

        if (kw == QLatin1String("page")) {
            layer = nullptr;
            const QStringList cols = rest.split(QLatin1Char('|'));
            if (cols.size() < 3) {
                m_errors << where + QStringLiteral(": a page row needs name | text layer | panels");
                continue;
            }
            PageRow row;
            row.name = cols[0].trimmed();
            row.textlayer = cols[1].trimmed();
            row.source = where;
            QString error;
            if (!parsePanels(cols[2].trimmed(), row, error)) {
                m_errors << where + QStringLiteral(": ") + error;
                continue;
            }
            if (cols.size() > 3) {
                const QStringList pairs = cols[3].split(QLatin1Char(';'), Qt::SkipEmptyParts);
                for (QString pair : pairs) {
                    // An end page that still takes options leaves its controls column blank.
                    if (pair.trimmed().isEmpty())
                        continue;
                    pair.replace(QStringLiteral("→"), QStringLiteral("->"));
                    const QStringList ends = pair.split(QStringLiteral("->"));
                    if (ends.size() != 2 || ends[0].trimmed().isEmpty() || ends[1].trimmed().isEmpty()) {
                        m_errors << where + QStringLiteral(": a control must read name → target: ") + pair.trimmed();
                        continue;
                    }
                    row.controls.append({ends[0].trimmed(), ends[1].trimmed()});
                }
            }
            if (cols.size() > 4) {
                for (const QString &opt : cols[4].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const QString o = opt.simplified();
                    if (o == QLatin1String("wiring once")) row.wiringOnce = true;
                    else if (o == QLatin1String("wiring first-show")) row.wiringFirstShow = true;
                    else if (o == QLatin1String("panels each-show")) row.panelsEachShow = true;
                    else if (o == QLatin1String("text each-show")) row.textEachShow = row.panelsEachShow = true;
                    else if (o == QLatin1String("class")) row.hasClass = true;
                    else if (o == QLatin1String("goto show")) row.showsGoto = true;
                    else if (o == QLatin1String("entry")) row.entry = true;
                    else m_errors << where + QStringLiteral(": unknown option ") + o;
                }
            }
            if (m_rowIndex.contains(row.name)) {
                m_errors << where + QStringLiteral(": page listed twice: ") + row.name;
                continue;
            }
            m_rowIndex.insert(row.name, int(m_rows.size()));
            m_rows.append(row);
            continue;
        }
        if (kw == QLatin1String("text")) {
            if (m_layers.contains(rest)) {
                m_errors << where + QStringLiteral(": text layer written twice: ") + rest;
                layer = nullptr;
                continue;
            }
            TextLayerSource src;
            src.name = rest;
            src.source = where;
            m_layers.insert(rest, src);
            layer = &m_layers[rest];
            band = 1;
            bandTop = false;
            bandDark = false;
            continue;
        }
        if (!layer) {
            m_errors << where + QStringLiteral(": content outside a text layer: ") + raw;
            continue;
        }
        ContentLine line;
        line.line = i + 1;
        if (raw.startsWith(QLatin1String("- "))) {
            line.kind = QStringLiteral("bullet");
            line.text = raw.mid(2).trimmed();
        } else if (!lineKinds.contains(kw)) {
            m_errors << where + QStringLiteral(": unknown line: ") + raw;
            continue;
        } else {
            line.kind = kw;
            if (kw == QLatin1String("band")) {
                const QStringList a = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                band = a.value(0).toInt();
                bandTop = a.contains(QStringLiteral("top"));
                bandDark = a.contains(QStringLiteral("dark"));
                if (band < 1 || band > 4)
                    m_errors << where + QStringLiteral(": band must be 1 to 4");
                continue;
            }
            if (kw == QLatin1String("buttons")) {
                for (const QString &b : rest.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                    if (!b.contains(QLatin1Char('=')))
                        m_errors << where + QStringLiteral(": a button must read name=Label: ") + b.trimmed();
                    else
                        line.args << b.trimmed();
                }
            } else if (kw == QLatin1String("label")) {
                const int s2 = rest.indexOf(QLatin1Char(' '));
                line.args << (s2 < 0 ? rest : rest.left(s2));
                line.text = s2 < 0 ? QString() : unquote(rest.mid(s2 + 1));
            } else if (kw == QLatin1String("picture") || kw == QLatin1String("field") || kw == QLatin1String("gap") ||
                       kw == QLatin1String("popup") || kw == QLatin1String("close")) {
                line.args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                const int need = kw == QLatin1String("field") ? 3 : kw == QLatin1String("picture") ? 2 : 1;
                if (line.args.size() < need)
                    m_errors << where + QStringLiteral(": %1 needs %2 values").arg(kw).arg(need);
            } else {
                line.text = rest;
            }
        }
        line.band = band;
        line.bandTop = bandTop;
        line.bandDark = bandDark;
        layer->lines.append(line);
    }
}

void ContentLibrary::registerRows()
{
    for (const PageRow &row : std::as_const(m_rows)) {
        if (row.hasClass)
            continue;
        const PageRow copy = row;
        PageRegistry::instance().add(row.name, [copy]() -> Page * { return new StepPage(copy); });
    }
}

const PageRow *ContentLibrary::row(const QString &page) const
{
    auto it = m_rowIndex.constFind(page);
    return it == m_rowIndex.constEnd() ? nullptr : &m_rows[it.value()];
}

const PageRow *ContentLibrary::rowForTextLayer(const QString &textlayer) const
{
    for (const PageRow &r : m_rows) {
        if (r.textlayer == textlayer)
            return &r;
    }
    return nullptr;
}

const TextLayerSource *ContentLibrary::textLayer(const QString &name) const
{
    auto it = m_layers.constFind(name);
    return it == m_layers.constEnd() ? nullptr : &it.value();
}

QGraphicsObject *ContentLibrary::buildTextLayer(const QString &name, const QList<QRectF> &bands) const
{
    auto *layer = new TextLayer(name);
    const TextLayerSource *src = textLayer(name);
    if (!src) {
        qCWarning(diag) << "no words written for text layer" << name;
        return layer;
    }
    const QList<ContentLine> &lines = src->lines;
    int i = 0;
    while (i < lines.size()) {
        if (lines[i].kind == QLatin1String("popup")) {
            const int end = matchingEnd(lines, i);
            buildCard(lines, i, end, layer, 640 - 2 * 28, ClassB2::fullHeight, name)->setX(28);
            i = end + 1;
            continue;
        }
        // A run of lines of one band.
        const int bandNo = lines[i].band;
        int j = i;
        while (j < lines.size() && lines[j].band == bandNo && lines[j].kind != QLatin1String("popup"))
            ++j;
        const QRectF band = bands.value(bandNo - 1, bands.isEmpty() ? QRectF(0, 0, 640, 941) : bands.last());
        if (bandNo > bands.size())
            layer->overflows << QStringLiteral("band %1 of a page with %2 panels").arg(bandNo).arg(bands.size());
        auto *group = new QGraphicsRectItem(layer);
        group->setPen(Qt::NoPen);
        group->setAcceptedMouseButtons(Qt::NoButton);
        const qreal h = layLines(lines, i, j, group, band.width() - 2 * margin, name, lines[i].bandDark);
        const qreal room = band.height() - 2 * 16;
        const qreal y = lines[i].bandTop ? band.top() + 20
                                         : centredIn(band, h, group->childrenBoundingRect().bottom());
        group->setPos(band.left() + margin, y);
        if (lines[i].bandDark) {
            // Light words need their own dark ground: what lies beneath may be anything.
            auto *ground = new ValueBox(QSizeF(band.width() - 2 * 16, h + 2 * 24), layer);
            ground->setDark(true);
            ground->setPos(band.left() + 16, y - 24);
            ground->setZValue(-1);
        }
        if (h - 8 > room + 4)
            layer->overflows << QStringLiteral("band %1: %2 of %3 units").arg(bandNo).arg(int(h)).arg(int(room));
        i = j;
    }
    return layer;
}

} // namespace ardevo
