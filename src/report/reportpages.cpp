/*
 * Lists the service jobs kept in the store and shows one job's report with its editable serial
 * number, notes and PDF export. A tapped row goes to the "reportView" route with the job's id, and
 * the report page reads that job from the store itself. While that page is shown, two text fields
 * live on the stage; edits are copied into the page and written to the store, and the fields are
 * dropped on leaving and made again at the next showing. Saving stores the fields first and then
 * reads the job back, so the PDF carries the latest entries.
 */
#include "report/reportpages.h"

#include "core/jobstore.h"
#include "core/log.h"
#include "core/storefile.h"
#include "render/control.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/textentry.h"
#include "render/dragscroll.h"
#include "report/reportdocument.h"
#include "shell/guidestate.h"
#include "shell/pagebacking.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

#include "render/scheme.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <QStandardPaths>
#include <QTextDocument>

namespace ardevo {

namespace {

// The height beside the save button that the saved line may take, down to
// the rule over the report.
constexpr qreal savedRoom = 120;

// Where a file went, as a technician reads it: the home folder as "~".
QString shownPath(const QString &file)
{
    const QString home = QDir::homePath();
    QString shown = file;
    // The added slash keeps a neighbour such as /home/tec2 from passing for the home /home/tec.
    // With that home, /home/tec/Documents/a.pdf is cut after nine characters and shown as
    // ~/Documents/a.pdf.
    if (!home.isEmpty() && home != QLatin1String("/") && file.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + file.mid(home.size());
    return QDir::toNativeSeparators(shown);
}

constexpr qreal pageHeight = PanelLayout::fullHeight;
constexpr qreal edge = 24;
// 592: the 640 wide page less a margin of 24 on either side.
constexpr qreal innerWidth = 640 - 2 * edge;
// Generous: a serial with a customer's reference, notes of a long job.
constexpr int serialLimit = 2000;
constexpr int notesLimit = 20000;
const Tone paper{0xeef2f5};
const Tone ink{0x14202c};
const Tone muted{0x3c4a58};

// Where "Guardar PDF" writes: the guide's choice, else the system's documents
// folder; a device without one still gets the PDF somewhere it can be found.
QString documentsFolderOf(const GuideState &state)
{
    if (!state.documentsFolder.isEmpty())
        return state.documentsFolder;
    // Qt answers with an empty string when it cannot determine the folder; only then is
    // "Documents" under the home folder named, whether or not it exists.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::home().filePath(QStringLiteral("Documents")) : documents;
}

// The label is made as a child of `parent`, so callers that only place it need not keep the
// pointer.
Label *text(const QString &name, const QString &words, qreal size, bool bold, qreal width,
            QGraphicsItem *parent, QColor colour = ink)
{
    Label::Style style;
    style.size = size;
    style.bold = bold;
    style.color = colour;
    return new Label(name, words, style, width, parent);
}

// One job of the list: when, which heater line, and how it ended.
class JobRow : public Control {
public:
    static constexpr qreal height = 112;
    JobRow(const QString &name, const JobSummary &job, QGraphicsItem *parent)
        : Control(name, parent), m_job(job)
    {
        // Both lines are put together once here, as the job is a copy that does not change while
        // the row lives. A job without a heater line shows its time alone, with no separator.
        m_first = jobWhen(job.started) +
                  (job.heater == HeaterLine::None ? QString() : QStringLiteral(" · ") + nameOf(job.heater));
        m_second = job.conclusion.isEmpty() ? QStringLiteral("Sin pasos registrados") : job.conclusion;
        setAccessibleName(m_first + QStringLiteral(", ") + m_second);
    }
    QRectF boundingRect() const override { return {0, 0, innerWidth, height}; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const bool down = state() == QLatin1String("down");
        p->setRenderHint(QPainter::Antialiasing);
        // The inset of 1.5 is half the pen's width, so the border stays inside the bounding
        // rectangle. The larger one below leaves the card 101 high in a row of 112, which adds to
        // the gap between cards.
        const QRectF card = boundingRect().adjusted(1.5, 1.5, -1.5, -9.5);
        p->setPen(QPen(Tone{0x24405e}.colour(), 3));
        p->setBrush(down ? Tone{0xcfdbe6}.colour() : Qt::white);
        p->drawRoundedRect(card, 18, 18);
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(26);
        f.setBold(true);
        p->setFont(f);
        p->setPen(ink);
        const QRectF lineRect = card.adjusted(20, 10, -60, 0);
        p->drawText(QRectF(lineRect.left(), lineRect.top(), lineRect.width(), 40),
                    Qt::AlignLeft | Qt::AlignVCenter, m_first);
        f.setBold(false);
        f.setPixelSize(24);
        p->setFont(f);
        p->setPen(muted);
        // Shortened only for drawing; the accessible name was made from the whole text.
        const QString second = QFontMetricsF(f).elidedText(m_second, Qt::ElideRight, lineRect.width());
        p->drawText(QRectF(lineRect.left(), lineRect.top() + 44, lineRect.width(), 36),
                    Qt::AlignLeft | Qt::AlignVCenter, second);
        // The chevron says the row opens something.
        p->setPen(QPen(Tone{0x24405e}.colour(), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The text ends 60 short of the card's right edge and the chevron starts 40 short of it,
        // so a long line never runs under it.
        const QPointF c(card.right() - 32, card.center().y());
        p->drawPolyline(QPolygonF{c + QPointF(-8, -14), c + QPointF(6, 0), c + QPointF(-8, 14)});
    }
    qint64 id() const { return m_job.id; }

private:
    JobSummary m_job;
    QString m_first, m_second;
};

// Said above the jobs when none of them can be kept past this run: the
// technician learns it before trusting a report that will be gone.
class MemoryNotice : public QGraphicsObject {
public:
    static constexpr qreal pad = 18;
    explicit MemoryNotice(QGraphicsItem *parent) : QGraphicsObject(parent)
    {
        setObjectName(QStringLiteral("memorynote"));
        // The notice takes no presses itself; they go on to the item beneath it.
        setAcceptedMouseButtons(Qt::NoButton);
        const QString first = QStringLiteral("Este equipo no puede guardar los informes.");
        const QString then =
            QStringLiteral("Los trabajos de esta sesión se ven aquí, pero se pierden al cerrar la guía.");
        auto *words = text(QStringLiteral("memorytext"), QString(), 24, false, innerWidth - 2 * pad, this);
        words->setHtmlText(QStringLiteral("<b>%1</b><br>%2").arg(first, then),
                           first + QLatin1Char('\n') + then);
        words->setPos(pad, pad);
        // Measured only after the text is set, since its wrapping decides the height. The list
        // reads height() right after construction to place what follows.
        m_height = words->boundingRect().height() + 2 * pad;
    }
    qreal height() const { return m_height; }
    QRectF boundingRect() const override { return {0, 0, innerWidth, m_height}; }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(Tone{0x9a5b00}.colour(), 3));
        p->setBrush(Tone{0xfff1cc}.colour());
        p->drawRoundedRect(boundingRect().adjusted(1.5, 1.5, -1.5, -1.5), 18, 18);
    }

private:
    qreal m_height = 0;
};

} // namespace

// Makes only the fixed heading and hint; the list itself does not exist until shown() calls
// build().
ReportListPage::ReportListPage(GuideState &state) : Page(QStringLiteral("reportList")), m_state(state)
{
    new PageBacking(this, paper);
    Label *heading =
        text(QStringLiteral("heading"), QStringLiteral("Informes de servicio"), 32, true, innerWidth, this);
    heading->setPos(edge, 18);
    heading->setTextRole(TextRole::Heading);
    text(QStringLiteral("hint"), QStringLiteral("Toque un trabajo para ver su informe y guardarlo en PDF."),
         24, false, innerWidth, this, muted)
        ->setPos(edge, 66);
}

void ReportListPage::shown()
{
    // Built anew at each showing: a job may have ended since.
    build();
}

void ReportListPage::build()
{
    // On the first showing the pointer is null and the delete does nothing; later it takes the old
    // list off the page.
    delete m_scroll;
    // Made without a parent and attached to the page last, on both ways out of this method, so the
    // list joins the page already filled.
    m_scroll = new DragScroll(QRectF(0, 132, 640, pageHeight - 132), nullptr);
    m_scroll->setObjectName(QStringLiteral("joblist"));
    JobStore *store = m_state.jobs;
    // A guide without a store is treated like one without jobs: the page says that there are no
    // reports yet.
    const QList<JobSummary> jobs = store ? store->jobs() : QList<JobSummary>{};
    qreal y = 8;
    if (store && store->keeping() == Keeping::ThisRunOnly) {
        auto *notice = new MemoryNotice(m_scroll->content());
        notice->setPos(edge, y);
        y += notice->height() + 16;
    }
    if (jobs.isEmpty()) {
        text(QStringLiteral("empty"),
             QStringLiteral("Todavía no hay informes.\nCada diagnóstico que empiece con «Diagnóstico de "
                            "fallas» guarda uno aquí."),
             26, false, innerWidth, m_scroll->content())
            ->setPos(edge, y + 16);
        m_scroll->setParentItem(this);
        return;
    }
    // Rows are named by their place in the list (job1, job2), not by the job's id.
    int rank = 0;
    for (const JobSummary &job : jobs) {
        // Parented once made: a control being made must not meet the scene yet.
        auto *row = new JobRow(QStringLiteral("job%1").arg(++rank), job, nullptr);
        row->setPos(edge, y);
        row->setParentItem(m_scroll->content());
        // Copied because the action runs long after this loop, when the list that `job` refers to
        // is gone.
        const qint64 id = job.id;
        // Armed for one use: the next showing puts new rows in place of these.
        row->arm([this, id] { goTo(Route(QStringLiteral("reportView"), OpenJob{id})); },
                 Control::Arming::OneShot);
        y += JobRow::height + 8;
    }
    // y already stands below the last row. Three jobs without the notice give 8 + 3 * 120 = 368,
    // and a content height of 384.
    m_scroll->setContentHeight(y + 16);
    m_scroll->setParentItem(this);
}

// Without a store the id is forced to 0, so a nonzero m_job means that m_store can be used; the
// other methods test only m_job. This relies on m_store being declared before m_job in the class.
ReportPage::ReportPage(GuideState &state, qint64 id)
    : Page(QStringLiteral("reportView")), m_state(state), m_store(state.jobs), m_job(m_store ? id : 0)
{
    // The id may name a job the store no longer has. m_job then stays nonzero, so whoever reads
    // the job later must check the result again.
    std::optional<Job> job = m_job ? m_store->job(m_job) : std::nullopt;
    if (job) {
        m_serialText = job->serial;
        m_notesText = job->notes;
    }
    new PageBacking(this, paper);
    Label *heading =
        text(QStringLiteral("heading"),
             QStringLiteral("Informe del ") + (job ? jobWhen(job->started) : QStringLiteral("—")), 30, true,
             innerWidth, this);
    heading->setPos(edge, 12);
    heading->setTextRole(TextRole::Heading);
    text(QStringLiteral("seriallabel"), QStringLiteral("Número de serie del calentador (opcional)"), 22, true,
         innerWidth, this, muted)
        ->setPos(edge, 60);
    text(QStringLiteral("noteslabel"), QStringLiteral("Notas (opcional)"), 22, true, innerWidth, this, muted)
        ->setPos(edge, 160);
    m_save = new Button(QStringLiteral("savebtn"), QStringLiteral("Guardar PDF"), QSizeF(236, 88),
                        Button::Style::Next, this);
    m_save->setPos(edge, 306);
    m_saved = text(QStringLiteral("saved"), QString(), 22, false, innerWidth - 236 - 16, this, muted);
    m_saved->setPos(edge + 236 + 16, 296);
    // The report itself, under a rule.
    auto *rule = new QGraphicsRectItem(QRectF(edge, 296 + savedRoom + 8, innerWidth, 2), this);
    rule->setPen(Qt::NoPen);
    rule->setBrush(Tone{0xb8c4cf}.colour());
    m_scroll = new DragScroll(QRectF(0, 428, 640, pageHeight - 428), this);
    m_scroll->setObjectName(QStringLiteral("report"));
    buildBody();
}

// The fields are made on the stage, not as children of the page, so they have to be released here.
ReportPage::~ReportPage()
{
    releaseFields();
}

void ReportPage::buildBody()
{
    // Cleared as well as deleted, because the path for a missing job returns without making a new
    // body.
    delete m_body;
    m_body = nullptr;
    std::optional<Job> job = m_job ? m_store->job(m_job) : std::nullopt;
    if (!job) {
        text(QStringLiteral("missing"), QStringLiteral("Este informe ya no está en el equipo."), 26, false,
             innerWidth, m_scroll->content())
            ->setPos(edge, 16);
        return;
    }
    auto doc = reportDocument(*job, ReportLook::screen(), innerWidth);
    m_body = new QGraphicsTextItem(m_scroll->content());
    m_body->setObjectName(QStringLiteral("reportbody"));
    // Presses pass through the text to what lies beneath it, so it does not take a drag meant for
    // the scroller.
    m_body->setAcceptedMouseButtons(Qt::NoButton);
    QTextDocument *owned = doc.release();
    // setDocument() does not take ownership. Once released from its smart pointer, the document
    // needs the text item as its parent to be deleted with it.
    owned->setParent(m_body);
    m_body->setDocument(owned);
    m_body->setPos(edge, 16);
    // The text starts at 16, so the extra 48 leaves 32 free below its end.
    m_scroll->setContentHeight(owned->size().height() + 48);
}

void ReportPage::shown()
{
    // With no job there are no fields and the save button stays unarmed.
    if (!m_job)
        return;
    // Covers a showing that was not preceded by left(): the old fields would otherwise stay on the
    // stage with nothing pointing to them.
    releaseFields();
    Stage *stage = Stage::of(this);
    // The fields are placed on the stage, so the page's own heights are shifted by `top`. Each
    // field then sits 30 below the start of its label: 90 against 60, and 190 against 160.
    const qreal top = SHMAIN::usefulYvalue;
    m_serial = new TextEntry(stage, QRectF(edge, top + 90, innerWidth, 58), TextEntry::Lines::One,
                             serialLimit, QStringLiteral("serial"));
    m_serial->setText(m_serialText);
    m_serial->setAccessibleName(QStringLiteral("Número de serie del calentador"));
    // A serial is letters and digits as printed on the plate, not words.
    m_serial->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    m_notes = new TextEntry(stage, QRectF(edge, top + 190, innerWidth, 104), TextEntry::Lines::Many,
                            notesLimit, QStringLiteral("notes"));
    m_notes->setText(m_notesText);
    m_notes->setAccessibleName(QStringLiteral("Notas"));
    // Connected after both texts are set, so filling the fields cannot cause a write to the store.
    connect(m_serial, &TextEntry::edited, this, &ReportPage::storeEntries);
    connect(m_notes, &TextEntry::edited, this, &ReportPage::storeEntries);
    // Stays armed so that the PDF can be saved again after further edits, until left() disarms it.
    m_save->arm([this] { savePdf(); }, Control::Arming::Persistent);
}

void ReportPage::left()
{
    m_save->disarm();
    releaseFields();
}

void ReportPage::storeEntries()
{
    // Serial and notes are written together, so both fields must exist. When savePdf() runs while
    // the page is not shown, nothing is written and the job keeps its stored entries.
    if (!m_serial || !m_notes || !m_job)
        return;
    m_serialText = m_serial->text();
    m_notesText = m_notes->text();
    m_store->setSerialAndNotes(m_job, m_serialText, m_notesText);
}

void ReportPage::releaseFields()
{
    // The pointer is cleared and the signals cut before the field is hidden, so nothing that
    // hiding sets off can reach storeEntries(). deleteLater() lets this run even from within an
    // event of the field itself. A field that was deleted elsewhere already reads as null and is
    // skipped.
    for (QPointer<TextEntry> *f : {&m_serial, &m_notes}) {
        if (!*f)
            continue;
        TextEntry *entry = *f;
        *f = nullptr;
        entry->disconnect(this);
        entry->hide();
        entry->deleteLater();
    }
}

QString ReportPage::savePdf()
{
    if (!m_job)
        return {};
    storeEntries();
    std::optional<Job> job = m_store->job(m_job);
    // The job may have left the store since the page was made; no file is written then.
    if (!job) {
        m_saved->setText(QStringLiteral("Este informe ya no está en el equipo."));
        return {};
    }
    const QString folder = documentsFolderOf(m_state);
    const QString file = QDir(folder).filePath(reportFileName(*job));
    QString why;
    if (!writeReportPdf(*job, file, &why)) {
        qCWarning(diag) << "report PDF:" << why;
        m_saved->setColor(Tone{0xa8141a}.colour());
        m_saved->setText(QStringLiteral("No se pudo guardar el PDF: ") + why);
        return {};
    }
    m_saved->setColor(Tone{0x1d6b2c}.colour());
    // The full path is set first because only the laid out text tells whether it fits. If it
    // reaches below 120, /a/b/c/x.pdf is shown as …/c/x.pdf instead.
    m_saved->setText(QStringLiteral("Guardado en: ") + shownPath(file));
    // A folder too deep for the room beside the button is named by its last
    // part: the file's own name, which the technician looks for, stays whole.
    if (m_saved->drawnRect().bottom() > savedRoom)
        m_saved->setText(QStringLiteral("Guardado en: …/") + QFileInfo(QFileInfo(file).path()).fileName() +
                         QLatin1Char('/') + QFileInfo(file).fileName());
    return file;
}

// The macro supplies the names `state` and, for the page below, `route`.
ARDEVO_REGISTER_PAGE("reportList", new ReportListPage(state));
namespace {
// A report page opened with no job shows that the report is gone.
Page *reportOf(GuideState &state, const Route &route)
{
    const OpenJob *job = route.parameters<OpenJob>();
    return new ReportPage(state, job ? job->id : 0);
}
} // namespace

ARDEVO_REGISTER_PAGE("reportView", reportOf(state, route));

} // namespace ardevo
