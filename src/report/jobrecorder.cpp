#include "report/jobrecorder.h"

#include "core/jobstore.h"
#include "core/timesource.h"
#include "render/control.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/page.h"

#include <QDir>
#include <QStandardPaths>

namespace ardevo {

namespace {

// Words as read on screen: no stress marks, breaks as spaces.
QString plain(QString text)
{
    text.remove(QStringLiteral("**"));
    text.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

} // namespace

JobRecorder::JobRecorder(GuideState &state, SHMAIN *host, JobStore &store, const TimeSource &time,
                         QObject *parent)
    : QObject(parent), m_state(state), m_host(host), m_store(store), m_time(time)
{
    connect(m_host, &SHMAIN::moved, this, &JobRecorder::moved);
    m_state.serviceLog = this;
}

JobRecorder::~JobRecorder()
{
    endJob();
    if (m_state.serviceLog == this)
        m_state.serviceLog = nullptr;
}

QString JobRecorder::documentsFolder() const
{
    if (!m_documents.isEmpty())
        return m_documents;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A device without a documents folder still gets the PDF somewhere it can be found.
    return documents.isEmpty() ? QDir::home().filePath(QStringLiteral("Documents")) : documents;
}

QPair<QString, QString> JobRecorder::wordsOf(const GuideState &state, const QString &page)
{
    const PageRow *row = state.content.row(page);
    const TextLayerSource *layer = row ? state.content.textLayer(row->textlayer) : nullptr;
    if (!layer)
        return {};
    // A card hidden until the page opens it is not what the page says,
    // unless the card is all there is (an overlay's words).
    auto words = [&](bool inCards) -> QPair<QString, QString> {
        QString heading, firstLine;
        QStringList asks;
        bool inPopup = false;
        for (const ContentLine &l : layer->lines) {
            if (l.kind == LineKind::Popup)
                inPopup = true;
            else if (l.kind == LineKind::End)
                inPopup = false;
            else if (inPopup != inCards)
                continue;
            else if (l.kind == LineKind::Title && heading.isEmpty())
                heading = plain(l.text);
            else if (l.kind == LineKind::Ask)
                asks << plain(l.text);
            else if (firstLine.isEmpty() && (l.kind == LineKind::Paragraph || l.kind == LineKind::Value))
                firstLine = plain(l.text);
        }
        // A page without a heading is known by its question, else by its first line.
        if (heading.isEmpty() && !asks.isEmpty())
            return {asks.join(QLatin1Char(' ')), QString()};
        return {heading.isEmpty() ? firstLine : heading, asks.join(QLatin1Char(' '))};
    };
    const QPair<QString, QString> shown = words(false);
    return shown.first.isEmpty() && shown.second.isEmpty() ? words(true) : shown;
}

bool JobRecorder::isConsulted(const QString &page) const
{
    const PageRow *row = m_state.content.row(page);
    return !row || m_state.content.model().consultedDocuments.contains(row->source.document);
}

QString JobRecorder::answerFrom(Page *left) const
{
    // Only a control of the page being left answers it: the step index and
    // the chrome lead on too, and answer nothing.
    Stage *stage = m_host->stage();
    auto *control = stage ? qobject_cast<Control *>(stage->lastPressed()) : nullptr;
    if (!control || !left || !left->isAncestorOf(control))
        return {};
    return control->accessibleName();
}

void JobRecorder::startJob()
{
    endJob();
    m_heater = m_state.choices.heaterpick;
    m_igniter.clear();
    m_igniterAtStart = m_state.choices.Ignitor;
    m_igniterMatters = false;
    m_job = m_store.startJob(m_time.now(), m_heater, m_igniter);
    m_seq = 0;
    m_shown.clear();
}

void JobRecorder::endJob()
{
    if (!m_job)
        return;
    m_store.endJob(m_job, m_time.now());
    m_job = 0;
    m_shown.clear();
}

void JobRecorder::record(const QString &page, JobStep::Kind kind, const QString &openedBy)
{
    JobStep step;
    step.seq = ++m_seq;
    step.at = m_time.now();
    step.kind = kind;
    step.page = page;
    step.family = plain(m_state.content.navtitle(page.left(5)));
    const auto words = wordsOf(m_state, step.page);
    step.heading = words.first;
    step.question = words.second;
    // A viewer or a video has no words of its own: the control that opened
    // it says what it is.
    if (step.heading.isEmpty() && kind == JobStep::Kind::Consulted)
        step.heading = openedBy;
    m_store.addStep(m_job, step);
    if (kind == JobStep::Kind::Back && !m_shown.isEmpty())
        m_shown.last() = step.seq;
    else
        m_shown << step.seq;
}

void JobRecorder::moved(Page *now, Page *left, SHMAIN::Move how)
{
    if (!m_job || !now)
        return;
    if (how == SHMAIN::Move::Home) {
        endJob();
        return;
    }
    if (how == SHMAIN::Move::Forward) {
        const QString answer = answerFrom(left);
        const bool consulted = isConsulted(now->name());
        if (!answer.isEmpty() && !m_shown.isEmpty() && left && !consulted)
            m_store.setAnswer(m_job, m_shown.last(), answer);
        record(now->name(), consulted ? JobStep::Kind::Consulted : JobStep::Kind::Step, answer);
    } else {
        if (!m_shown.isEmpty())
            m_shown.removeLast();
        // Closing a pop-up is not redoing a step.
        const bool fromConsulted = left && isConsulted(left->name());
        if (!fromConsulted && !isConsulted(now->name()))
            record(now->name(), JobStep::Kind::Back, QString());
    }
    noteChoices();
}

void JobRecorder::overlaid(const QString &overlayPage)
{
    if (!m_job)
        return;
    // The overlay now stands for its page: what leads on from here answers it.
    if (!m_shown.isEmpty())
        m_shown.removeLast();
    record(overlayPage, JobStep::Kind::Step, QString());
}

void JobRecorder::reading(const ReadingNote &note)
{
    if (!m_job)
        return;
    JobReading r;
    r.step = m_shown.isEmpty() ? 0 : m_shown.last();
    r.at = m_time.now();
    r.note = note;
    // A reading judged by the igniter type makes the type part of the job.
    if (const ReadingSetup *setup = m_state.content.reading(note.page); setup && setup->spiralRange)
        m_igniterMatters = true;
    noteChoices();
    m_store.addReading(m_job, r);
}

void JobRecorder::noteChoices()
{
    const QString heater = m_state.choices.heaterpick;
    if (m_state.choices.Ignitor != m_igniterAtStart)
        m_igniterMatters = true;
    const QString igniter = m_igniterMatters ? m_state.choices.Ignitor : QString();
    if (heater == m_heater && igniter == m_igniter)
        return;
    m_heater = heater;
    m_igniter = igniter;
    m_store.setChoices(m_job, m_heater, m_igniter);
}

} // namespace ardevo
