#include "report/jobrecorder.h"

#include "core/jobstore.h"
#include "core/timesource.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/page.h"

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

JobRecorder::JobRecorder(GuideState &state, Navigator &navigator, JobStore &store, const TimeSource &time,
                         QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_time(time)
{
    connect(&navigator, &Navigator::moved, this, &JobRecorder::moved);
    m_state.serviceLog = this;
}

JobRecorder::~JobRecorder()
{
    endJob();
    if (m_state.serviceLog == this)
        m_state.serviceLog = nullptr;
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

void JobRecorder::joinJob()
{
    if (!m_job)
        startJob();
}

void JobRecorder::startJob()
{
    endJob();
    m_heater = m_state.choices.heaterpick;
    m_igniter.reset();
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

void JobRecorder::moved(const Move &move)
{
    if (!m_job || !move.now)
        return;
    const QString now = move.now->name();
    switch (move.kind) {
    case Move::Kind::Home: endJob(); return;
    case Move::Kind::Forward: {
        // Only a control of the page being left answers it: the step index,
        // the chrome and a reading's outcome lead on too, and answer nothing
        // (the reading is a reading of its own).
        const QString answer = move.cause.kind == Cause::Kind::Control ? move.cause.label : QString();
        const bool consulted = isConsulted(now);
        if (!answer.isEmpty() && !m_shown.isEmpty() && move.left && !consulted)
            m_store.setAnswer(m_job, m_shown.last(), answer);
        // A search result is named by its title; the search itself by its
        // control's label. The report never shows a page's internal name.
        QString openedBy = answer;
        if (move.cause.kind == Cause::Kind::Search)
            openedBy = move.cause.label.isEmpty() ? QStringLiteral("Buscar") : move.cause.label;
        record(now, consulted ? JobStep::Kind::Consulted : JobStep::Kind::Step, openedBy);
        break;
    }
    case Move::Kind::Back: {
        if (!m_shown.isEmpty())
            m_shown.removeLast();
        // Closing a pop-up is not redoing a step.
        const bool fromConsulted = move.left && isConsulted(move.left->name());
        if (!fromConsulted && !isConsulted(now))
            record(now, JobStep::Kind::Back, QString());
        break;
    }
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
    const HeaterLine heater = m_state.choices.heaterpick;
    if (m_state.choices.Ignitor != m_igniterAtStart)
        m_igniterMatters = true;
    const std::optional<IgniterType> igniter =
        m_igniterMatters ? std::optional<IgniterType>(m_state.choices.Ignitor) : std::nullopt;
    if (heater == m_heater && igniter == m_igniter)
        return;
    m_heater = heater;
    m_igniter = igniter;
    m_store.setChoices(m_job, m_heater, m_igniter);
}

} // namespace ardevo
