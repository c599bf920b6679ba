#include "search/searchpage.h"

#include "core/log.h"
#include "core/partscatalogue.h"
#include "core/partsview.h"
#include "core/searchtext.h"
#include "render/control.h"
#include "render/dragscroll.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/textentry.h"
#include "shell/guidestate.h"
#include "shell/pagebacking.h"
#include "shell/pageregistry.h"
#include "shell/servicelog.h"
#include "shell/shmain.h"

#include "render/scheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <memory>

namespace ardevo {

ARDEVO_REGISTER_PAGE("searchPage", new SearchPage(state));

namespace {

constexpr qreal pageHeight = PanelLayout::fullHeight;
constexpr qreal edge = 24;
constexpr qreal innerWidth = 640 - 2 * edge;
constexpr qreal fieldTop = 84;
constexpr qreal fieldHeight = 72;
constexpr qreal listTop = fieldTop + fieldHeight + 14;
// Long enough for a part number with a customer's note, short enough to type.
constexpr int queryLimit = 120;
const Tone paper{0xeef2f5};
const Tone ink{0x14202c};
const Tone muted{0x3c4a58};
const Tone frame{0x24405e};
// Behind the words the query found: dark ink on it stays above 12:1.
const Tone found{0xffdf7a};

QString groupTitle(SearchEntry::Kind kind)
{
    switch (kind) {
    case SearchEntry::Kind::Code: return QStringLiteral("Códigos y luces");
    case SearchEntry::Kind::Step: return QStringLiteral("Pasos");
    case SearchEntry::Kind::Sheet: return QStringLiteral("Tablas y esquemas");
    case SearchEntry::Kind::Part: return QStringLiteral("Piezas");
    case SearchEntry::Kind::Kit: return QStringLiteral("Kits");
    case SearchEntry::Kind::Lesson: return QStringLiteral("Videos");
    }
    return {};
}

Label *text(const QString &name, const QString &words, qreal size, bool bold, QGraphicsItem *parent,
            QColor colour = ink)
{
    Label::Style style;
    style.size = size;
    style.bold = bold;
    style.color = colour;
    return new Label(name, words, style, innerWidth, parent);
}

// The first stretch of a result's own words that the query found, for a
// result whose title does not show why it was found.
QString snippetOf(const QString &words, const QueryTerms &terms)
{
    const QStringList list = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!terms.matches(list[i]))
            continue;
        const qsizetype from = std::max<qsizetype>(0, i - 3);
        const qsizetype to = std::min(list.size(), i + 7);
        return (from > 0 ? QStringLiteral("… ") : QString()) +
               list.mid(from, to - from).join(QLatin1Char(' ')) +
               (to < list.size() ? QStringLiteral(" …") : QString());
    }
    return {};
}

// One result: what it is (on two lines at most), where it lives, its part
// or kit number, and, when only its words found it, the words that did; the
// words the query found stand out.
class ResultRow : public Control {
public:
    static constexpr qreal pad = 12;
    ResultRow(const QString &name, const SearchEntry &entry, const QueryTerms &terms, bool withSnippet,
              QGraphicsItem *parent)
        : Control(name, parent), m_terms(terms)
    {
        QString where = entry.where;
        const bool numbered = entry.kind == SearchEntry::Kind::Part || entry.kind == SearchEntry::Kind::Kit;
        if (numbered && !entry.codes.isEmpty()) {
            m_code = entry.codes.first();
            where += (where.isEmpty() ? QString() : QStringLiteral(" · ")) + QStringLiteral("n.º ") + m_code;
        }
        const qreal width = innerWidth - 100;
        m_lines << lay(entry.title, titleFont(), width, 2, ink);
        if (!where.isEmpty())
            m_lines << lay(where, smallFont(), width, 1, muted);
        if (withSnippet)
            if (const QString snippet = snippetOf(entry.text, terms); !snippet.isEmpty())
                m_lines << lay(snippet, smallFont(), width, 1, ink);
        qreal y = pad;
        for (Line &l : m_lines) {
            l.y = y;
            y += l.layout->boundingRect().height() + 4;
        }
        m_height = y + pad + 8;
        setAccessibleName(entry.title);
    }
    qreal height() const { return m_height; }
    QRectF boundingRect() const override { return {0, 0, innerWidth, m_height}; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const bool down = state() == QLatin1String("down");
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = boundingRect().adjusted(1.5, 1.5, -1.5, -9.5);
        p->setPen(QPen(frame.colour(), 3));
        p->setBrush(down ? Tone{0xcfdbe6}.colour() : Qt::white);
        p->drawRoundedRect(card, 18, 18);
        for (const Line &l : m_lines) {
            p->setPen(l.colour);
            l.layout->draw(p, QPointF(card.left() + 20, l.y));
        }
        // The chevron says the row opens something.
        p->setPen(QPen(frame.colour(), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(card.right() - 32, card.center().y());
        p->drawPolyline(QPolygonF{c + QPointF(-8, -14), c + QPointF(6, 0), c + QPointF(-8, 14)});
    }

private:
    struct Line {
        std::shared_ptr<QTextLayout> layout;
        QColor colour;
        qreal y = 0;
    };

    static QFont titleFont()
    {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(26);
        f.setBold(true);
        return f;
    }
    static QFont smallFont()
    {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(22);
        return f;
    }

    // The words laid out in at most `lines` lines, the last cut short with
    // an ellipsis, the found words marked.
    Line lay(const QString &words, const QFont &font, qreal width, int lines, QColor colour) const
    {
        QString shown = words;
        {
            // Measured as if every word were marked: a marked word is bold.
            QFont wide = font;
            wide.setBold(true);
            QTextLayout probe(words, wide);
            probe.beginLayout();
            qsizetype lastStart = 0;
            int made = 0;
            for (QTextLine l = probe.createLine(); l.isValid(); l = probe.createLine()) {
                l.setLineWidth(width);
                if (++made == lines)
                    lastStart = l.textStart();
            }
            probe.endLayout();
            if (made > lines)
                shown = words.left(lastStart) +
                        QFontMetricsF(wide).elidedText(words.mid(lastStart), Qt::ElideRight, width);
        }
        QList<QTextLayout::FormatRange> marks;
        auto mark = [&](qsizetype from, qsizetype length) {
            QTextLayout::FormatRange range;
            range.start = int(from);
            range.length = int(length);
            range.format.setBackground(found.colour());
            range.format.setFontWeight(QFont::Bold);
            // In the sun the ground behind them is white like the rest: a line under them marks them.
            range.format.setFontUnderline(Scheme::current().sun());
            marks << range;
        };
        // A part number typed whole, however it was spaced.
        const qsizetype codeAt = m_code.isEmpty() ? -1 : shown.indexOf(m_code);
        if (codeAt >= 0 && searchtext::compact(m_code) == m_terms.code)
            mark(codeAt, m_code.size());
        qsizetype start = -1;
        for (qsizetype i = 0; i <= shown.size(); ++i) {
            const bool inWord = i < shown.size() && shown.at(i).isLetterOrNumber();
            if (inWord && start < 0) {
                start = i;
            } else if (!inWord && start >= 0) {
                const bool inCode = codeAt >= 0 && start >= codeAt && start < codeAt + m_code.size();
                if (!inCode && m_terms.matches(shown.mid(start, i - start)))
                    mark(start, i - start);
                start = -1;
            }
        }
        auto layout = std::make_shared<QTextLayout>(shown, font);
        layout->setFormats(marks);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine()) {
            l.setLineWidth(width);
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        layout->endLayout();
        return {layout, colour, 0};
    }

    QueryTerms m_terms;
    QString m_code;
    QList<Line> m_lines;
    qreal m_height = 104;
};

} // namespace

SearchPage::SearchPage(GuideState &state) : Page(QStringLiteral("searchPage")), m_state(state)
{
    new PageBacking(this, paper);
    text(QStringLiteral("heading"), QStringLiteral("Buscar"), 32, true, this)->setPos(edge, 18);
    m_scroll = new DragScroll(QRectF(0, listTop, 640, pageHeight - listTop), this);
    m_scroll->setObjectName(QStringLiteral("results"));
    refresh();
}

SearchPage::~SearchPage()
{
    releaseField();
}

void SearchPage::shown()
{
    if (m_goToHidden) {
        m_goToHidden = false;
        if (SHMAIN *h = host())
            h->setShown(SHMAIN::Chrome::GoTo, true);
    }
    releaseField();
    Stage *stage = Stage::of(this);
    m_field = new TextEntry(stage, QRectF(edge, SHMAIN::usefulYvalue + fieldTop, innerWidth, fieldHeight),
                            TextEntry::Lines::One, queryLimit, QStringLiteral("query"));
    m_field->setText(m_query);
    m_field->setPlaceholderText(QStringLiteral("Código, pieza o palabra"));
    m_field->setAccessibleName(QStringLiteral("Buscar"));
    // Codes and part numbers as printed, words as remembered: no
    // capital forced on the first letter, no words guessed for them.
    m_field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    connect(m_field, &TextEntry::edited, this, [this] {
        if (m_field)
            setQuery(m_field->text());
    });
    connect(m_field, &TextEntry::submitted, this, [this] {
        if (!m_hits.isEmpty())
            open(m_hits.first());
    });
    // On a desktop the field takes keys at once; on a phone the soft keyboard comes up.
    m_field->setFocus(Qt::OtherFocusReason);
    m_state.search.prepare(this, [this] { refresh(); });
}

void SearchPage::left()
{
    releaseField();
}

void SearchPage::releaseField()
{
    if (m_field) {
        m_field->hide();
        m_field->deleteLater();
    }
    m_field = nullptr;
}

void SearchPage::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    refresh();
}

void SearchPage::refresh()
{
    delete m_hint;
    m_hint = nullptr;
    qDeleteAll(m_scroll->content()->childItems());
    m_hits.clear();
    const SearchIndex *index = m_state.search.index();
    const auto say = [this](const QString &words) {
        m_hint = text(QStringLiteral("hint"), words, 24, false, m_scroll->content(), muted);
        m_hint->setPos(edge, 12);
        m_scroll->setContentHeight(m_hint->boundingRect().height() + 24);
        m_scroll->scrollTo(0);
    };
    if (m_query.trimmed().isEmpty()) {
        say(QStringLiteral("Escriba un código de la pantalla (E05), una pieza (fusible, 472-3105) o una "
                           "palabra (presión). Los acentos no hacen falta."));
        return;
    }
    if (!index) {
        say(QStringLiteral("Preparando la búsqueda…"));
        return;
    }
    const QList<SearchHit> hits = index->find(m_query, maxResults);
    if (hits.isEmpty()) {
        say(QStringLiteral("Nada encontrado para «%1». Pruebe con menos palabras, o con otra.")
                .arg(m_query.trimmed()));
        return;
    }
    // Grouped by kind, the groups in the order of their best result.
    QList<SearchEntry::Kind> order;
    for (const SearchHit &h : hits)
        if (!order.contains(index->entry(h.entry).kind))
            order << index->entry(h.entry).kind;
    const QueryTerms terms = index->termsOf(m_query);
    qreal y = 8;
    int rank = 0;
    for (SearchEntry::Kind kind : order) {
        auto *heading = text(QStringLiteral("group_%1").arg(SearchIndex::kindName(kind)), groupTitle(kind),
                             24, true, m_scroll->content(), muted);
        heading->setPos(edge, y);
        y += 40;
        for (const SearchHit &h : hits) {
            const SearchEntry &e = index->entry(h.entry);
            if (e.kind != kind)
                continue;
            m_hits << h;
            // Parented once made: a control being made must not meet the scene yet.
            auto *row = new ResultRow(QStringLiteral("result%1").arg(++rank), e, terms, h.tier == 2, nullptr);
            row->setPos(edge, y);
            row->setParentItem(m_scroll->content());
            row->arm([this, h] { open(h); }, Control::Arming::OneShot);
            y += row->height() + 6;
        }
        y += 10;
    }
    m_scroll->setContentHeight(y + 16);
    m_scroll->scrollTo(0);
}

void SearchPage::open(const SearchHit &hit)
{
    const SearchIndex *index = m_state.search.index();
    if (!index)
        return;
    const SearchEntry &e = index->entry(hit.entry);
    // The result's title says what it opened where that page has no words
    // of its own (a sheet, a video), as a control's label does.
    const Cause cause{Cause::Kind::Search, {}, e.title};
    switch (e.kind) {
    case SearchEntry::Kind::Code:
    case SearchEntry::Kind::Step:
        // A step reached as the step index reaches one: the service report
        // keeps it as a step of the job running, or of one that starts.
        if (m_state.serviceLog)
            m_state.serviceLog->joinJob();
        if (SHMAIN *h = host())
            h->setShown(SHMAIN::Chrome::GoTo, true);
        goTo(Route(e.page), cause);
        return;
    case SearchEntry::Kind::Part:
    case SearchEntry::Kind::Kit: {
        const PartsCatalogue &parts = m_state.catalogues.parts;
        const QString plist = e.params.value(QStringLiteral("plist")).toString();
        const PartsChoice *choice = parts.find(e.params.value(QStringLiteral("system")).toString(),
                                               e.params.value(QStringLiteral("model")).toString());
        if (!choice || choice->plist != plist) {
            qCWarning(diag) << "search: no parts choice leads to" << plist;
            return;
        }
        const QString press =
            e.params
                .value(e.kind == SearchEntry::Kind::Kit ? QStringLiteral("kit") : QStringLiteral("hotspot"))
                .toString();
        goTo(Route(e.page, PartsView{plist, parts.label(choice->group),
                                     heaterLineNamed(choice->line).value_or(HeaterLine::None), press}),
             cause);
        return;
    }
    case SearchEntry::Kind::Sheet:
        // A viewer takes the whole screen, as from the reference menus: the
        // nav bar and the go-to button would lie over its close box. The bar
        // comes back as the viewer closes, the button as this page shows.
        if (SHMAIN *h = host(); h && m_state.registry.has(e.page)) {
            m_goToHidden = h->isShown(SHMAIN::Chrome::GoTo);
            h->setShown(SHMAIN::Chrome::NavBar, false);
            h->setShown(SHMAIN::Chrome::GoTo, false);
        }
        goTo(Route(e.page), cause);
        return;
    case SearchEntry::Kind::Lesson: goTo(Route(e.page), cause); return;
    }
}

} // namespace ardevo
