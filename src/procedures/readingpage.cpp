#include "procedures/readingpage.h"

#include "render/dragscroll.h"
#include "render/scheme.h"

#include "core/factbase.h"
#include "core/jobrecord.h"
#include "core/log.h"
#include "core/thermistortable.h"
#include "procedures/overlaypage.h"
#include "render/control.h"
#include "render/display.h"
#include "render/label.h"
#include "render/readingfield.h"
#include "render/stage.h"
#include "shell/guidestate.h"
#include "shell/panelstack.h"
#include "shell/servicelog.h"
#include "shell/shmain.h"
#include "shell/textlayer.h"

#include <QGraphicsScene>
#include <QPainter>
#include <cmath>

namespace ardevo {

namespace {

constexpr qreal contentTop = SHMAIN::usefulYvalue;
constexpr qreal edge = 24;
constexpr qreal rowGap = 12;
constexpr qreal enterHeight = 88;
constexpr qreal enterWidth = 160;
constexpr qreal enterMinWidth = 130; // room for the word "Enter" at the button's size

// The red frame drawn around the field while the reading is flagged.
class RedFrame : public QGraphicsObject {
public:
    RedFrame(const QRectF &around, QGraphicsItem *parent)
        : QGraphicsObject(parent), m_rect(around.adjusted(-9, -9, 9, 9))
    {
        setObjectName(QStringLiteral("redframe"));
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return m_rect.adjusted(-4, -4, 4, 4); }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->setRenderHint(QPainter::Antialiasing);
        // In the sun the frame is the ink, thicker: its shape says "look here".
        p->setPen(Scheme::current().sun() ? QPen(QColor(QRgb(Scheme::sunInk)), 9) : QPen(QColor(0xd0, 0x10, 0x10), 6));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(m_rect, 14, 14);
    }

private:
    QRectF m_rect;
};

// Searches breadth first: children join the end of the list and items are taken from its front, so
// the slot nearest the root wins. A null root gives null.
FieldSlot *firstSlot(QGraphicsItem *root)
{
    if (!root)
        return nullptr;
    QList<QGraphicsItem *> stack{root};
    while (!stack.isEmpty()) {
        QGraphicsItem *at = stack.takeFirst();
        if (auto *obj = at->toGraphicsObject())
            if (auto *slot = qobject_cast<FieldSlot *>(obj))
                return slot;
        stack += at->childItems();
    }
    return nullptr;
}

const QString enterName = QStringLiteral("enterbtn");
const QString partbName = QStringLiteral("partb");
const QStringList partbControls = {QStringLiteral("onetwentybtn"), QStringLiteral("twofortybtn")};

} // namespace

ReadingPage::ReadingPage(GuideState &state, const ReadingSetup &rules, QGraphicsItem *parent)
    : StepPage(state, rules.page, parent), m_setup(rules),
      m_gate(rules.policy, rules.focusGainHides, rules.tapEndsFocusWatch), m_live(rules)
{
    layRow();
    if (DragScroll *scroll = scroller())
        connect(scroll->content(), &QGraphicsObject::yChanged, this, &ReadingPage::followSlot);
    // Withdrawn once, when the page is made: a frame or an offer left standing
    // when the page was left is still there when back brings it back.
    if (m_frame)
        m_frame->hide();
    if (QGraphicsObject *partb = child(partbName))
        partb->hide();
    applyGate();
}

ReadingPage::~ReadingPage()
{
    releaseField();
}

void ReadingPage::layRow()
{
    if (!textlayer)
        return;
    if (FieldSlot *slot = firstSlot(textlayer); slot && Scheme::current().large()) {
        // Large words move the slot from where the setup puts the field:
        // the field goes where the words left room for it.
        const QRectF at = slot->mapRectToItem(this, slot->boundingRect());
        m_setup.rect = QRectF(m_setup.rect.left(), at.top() + contentTop, m_setup.rect.width(), at.height());
    }
    const QRectF field = m_setup.rect.translated(0, -contentTop);
    if (FieldSlot *slot = firstSlot(textlayer)) {
        const QRectF at = slot->mapRectToItem(textlayer, slot->boundingRect());
        m_slotMisfit = at.top() - field.top();
        if (std::abs(m_slotMisfit) > 1)
            qCWarning(diag) << name() << "lays its field slot" << m_slotMisfit << "units from the field";
        slot->setPos(slot->pos() + (field.topLeft() - at.topLeft()));
    } else {
        m_slotMisfit = qInf();
        qCWarning(diag) << name() << "has no field slot in its words";
    }

    // Enter to the right of the field where there is room, else to its left,
    // unless the page's setup names the side.
    const qreal right = 640 - edge - (field.right() + rowGap);
    const bool onRight = m_setup.placement == EnterPlacement::Auto
                             ? right >= enterMinWidth
                             : m_setup.placement == EnterPlacement::Right;
    const qreal w = onRight ? qMin(enterWidth, right) : enterWidth;
    const qreal x = onRight ? field.right() + rowGap : field.left() - rowGap - w;
    m_enter = new Button(enterName, QStringLiteral("Enter"), QSizeF(w, enterHeight), Button::Style::Answer,
                         textlayer);
    m_enter->setPos(x, field.center().y() - enterHeight / 2);
    m_enter->setZValue(2);
    // Beside the field in the words' own block, so that a reader (and Tab)
    // meets it right after the field.
    if (FieldSlot *slot = firstSlot(textlayer); slot && slot->parentItem()) {
        const QPointF at = slot->parentItem()->mapFromItem(textlayer, m_enter->pos());
        m_enter->setParentItem(slot->parentItem());
        m_enter->setPos(at);
    }
    m_rowRect = field.united(QRectF(m_enter->pos(), QSizeF(w, enterHeight)));

    if (m_setup.hasFrame) {
        m_frame = new RedFrame(field, textlayer);
        m_frame->setZValue(2);
    }
    if (QGraphicsObject *partb = child(partbName))
        partb->setY(m_rowRect.bottom() + 24);
}

ReadingField *ReadingPage::Stext()
{
    return m_field.data();
}

ReadingField *ReadingPage::field() const
{
    return m_field.data();
}

Label *ReadingPage::label(const QString &name) const
{
    return qobject_cast<Label *>(child(name));
}

// Names the controls armed in this class: Enter by applyGate, the part B buttons by showPartB.
bool ReadingPage::wiresItself(const QString &control) const
{
    return control == enterName || partbControls.contains(control);
}

void ReadingPage::shown()
{
    StepPage::shown();
    createField();
    m_gate.shown();
    m_live.shown();
    if (m_setup.hidesFrameEachShow && m_frame)
        m_frame->hide();
    if (m_setup.spiralRange)
        if (Label *type = label(QStringLiteral("ignitorType")))
            type->setText(nameOf(state().choices.Ignitor));
    applyGate();
}

// The gate is told first and Enter updated while the page is still whole; then the field goes, and
// the base class finishes.
void ReadingPage::left()
{
    m_gate.left();
    applyGate();
    releaseField();
    StepPage::left();
}

void ReadingPage::createField()
{
    releaseField();
    m_field = new ReadingField(Stage::of(this), m_setup.rect, m_setup.allowed, m_setup.maxLength);
    m_field->setAccessibleName(m_setup.fieldLabel());
    connect(m_field, &ReadingField::changed, this, &ReadingPage::onChanged);
    connect(m_field, &ReadingField::keyReleased, this, &ReadingPage::onKeyReleased);
    connect(m_field, &ReadingField::focusLost, this, &ReadingPage::onFocusLost);
    connect(m_field, &ReadingField::focusGained, this, &ReadingPage::onFocusGained);
    connect(m_field, &QLineEdit::returnPressed, this, &ReadingPage::enterByKey);
    // Typed digits land in the field without a touch on it first.
    m_field->setFocus(Qt::OtherFocusReason);
    followSlot();
}

void ReadingPage::followSlot()
{
    FieldSlot *slot = firstSlot(textlayer);
    if (!m_field || !slot || !scroller())
        return;
    // The page always shows at the content area's top, also while it is being put there.
    const QRectF at = slot->mapRectToItem(this, slot->boundingRect()).translated(0, contentTop);
    m_field->setWindowRect(at);
    const bool inView = at.top() >= contentTop && at.bottom() <= contentTop + ClassB2::fullHeight;
    if (inView != m_field->isVisible()) {
        m_field->setVisible(inView);
        if (inView)
            m_field->setFocus(Qt::OtherFocusReason);
    }
    if (Stage *stage = Stage::of(this))
        stage->fieldMoved();
}

void ReadingPage::enterByKey()
{
    // Return (or the keypad's Enter) is the Enter control, pressed as a
    // finger presses it. Where Enter is offered once the field lets go of
    // the focus, the key lets go first, as the finger leaving the field does.
    if (!m_field || !m_enter)
        return;
    if (m_setup.policy == EnterPolicy::OnFocusLoss)
        m_field->focusOut();
    if (m_enter->isVisible() && m_enter->isArmed())
        m_enter->activate();
}

void ReadingPage::releaseField()
{
    if (!m_field)
        return;
    // The member is cleared and the signals cut before hiding, because hiding a focused widget
    // takes its focus away, and that must not come back here as onFocusLost.
    ReadingField *f = m_field;
    m_field = nullptr;
    f->disconnect(this);
    f->hide();
    // Later, not now: the field may be in the middle of delivering the key
    // or focus event that made the page leave.
    f->deleteLater();
}

// Can be called after any gate event, as often as needed: Enter is armed only if it is not armed
// yet. The persistent arming keeps it live after a tap until the gate says otherwise.
void ReadingPage::applyGate()
{
    if (!m_enter)
        return;
    m_enter->setVisible(m_gate.visible());
    if (!m_gate.armed())
        m_enter->disarm();
    else if (!m_enter->isArmed())
        m_enter->arm([this] { enterTapped(); }, Control::Arming::Persistent);
}

void ReadingPage::enterTapped()
{
    const bool run = m_gate.tapped();
    applyGate();
    if (run)
        takeReading();
}

void ReadingPage::onChanged()
{
    if (!m_field)
        return;
    m_gate.textChanged(int(m_field->text().size()));
    applyGate();
}

void ReadingPage::onKeyReleased(int keyCode)
{
    if (!m_field || m_setup.live == LiveTest::None)
        return;
    apply(m_live.keyReleased(keyCode, m_field->text()));
}

void ReadingPage::onFocusLost()
{
    m_gate.focusLost();
    applyGate();
}

void ReadingPage::onFocusGained()
{
    m_gate.focusGained();
    // For these setups, going back into the field withdraws the part B offer that an earlier
    // reading opened.
    if (m_setup.focusGainHides)
        if (QGraphicsObject *partb = child(partbName))
            partb->hide();
    applyGate();
}

// Tests whether each part is set, not its value: red holding false turns the text blue, while red
// left unset keeps the present colour. An empty message is likewise set, and clears the label.
void ReadingPage::apply(const LiveFeedback &f)
{
    if (f.red && m_field)
        m_field->setTextColor(*f.red ? ReadingField::red() : ReadingField::blue());
    if (f.frame && m_frame)
        m_frame->setVisible(*f.frame);
    if (f.message)
        setMessage(*f.message);
}

void ReadingPage::setMessage(const QString &text)
{
    if (Label *usure = label(QStringLiteral("usure")))
        usure->setText(text);
}

void ReadingPage::takeReading()
{
    if (!m_field)
        return;
    const ReadingVerdict verdict = judge(m_setup, m_field->text(), state().choices.Ignitor);
    if (verdict.kind == ReadingVerdict::Kind::Prompt) {
        setMessage(m_setup.emptyPrompt);
        if (Stage *stage = Stage::of(this))
            stage->announce(m_setup.emptyPrompt);
        return;
    }
    const bool flagged = verdict.kind == ReadingVerdict::Kind::Flagged;
    const ReadingOutcome &outcome = flagged ? m_setup.flagged : m_setup.accepted;
    // Logged before acting: the outcome may take this page off screen.
    logReading(flagged, verdict.value);
    switch (outcome.kind) {
    // The reading, logged above, is what leads on: no answer of the step.
    case ReadingOutcome::Kind::Show: goTo(outcome.target, Cause::of(Cause::Kind::Reading)); break;
    case ReadingOutcome::Kind::Overlay: addOverlay(outcome.target); break;
    case ReadingOutcome::Kind::PartB: showPartB(); break;
    case ReadingOutcome::Kind::Thermistor: writeThermistor(flagged, verdict.value); break;
    }
}

void ReadingPage::logReading(bool flagged, double value)
{
    ServiceLog *log = state().serviceLog;
    if (!m_field)
        return;
    ReadingNote note;
    note.page = name();
    note.text = m_field->text().trimmed();
    note.unit = m_setup.unit;
    const ReadingRange range = m_setup.rangeFor(state().choices.Ignitor);
    if (std::isfinite(range.low))
        note.low = range.low;
    if (std::isfinite(range.high))
        note.high = range.high;
    // A text that is not a number passes the page's test, but the report
    // must not call it a reading in range.
    note.verdict = flagged             ? ReadingNote::Verdict::OutOfRange
                   : std::isnan(value) ? ReadingNote::Verdict::NotANumber
                                       : ReadingNote::Verdict::InRange;
    if (m_setup.accepted.kind == ReadingOutcome::Kind::Thermistor && !flagged && value == std::floor(value))
        if (const auto bounds = ThermistorTable::bounds(int(value)))
            note.workedOut =
                QStringLiteral("Resistencia esperada: %1 a %2 Ω").arg(bounds->first).arg(bounds->second);
    if (log)
        log->reading(note);
    // A screen reader says the verdict at once, in the report's words,
    // before the outcome moves on.
    if (Stage *stage = Stage::of(this)) {
        QString said = QStringLiteral("%1 %2: %3, rango %4.")
                           .arg(note.text.isEmpty() ? QStringLiteral("0") : note.text, note.unit,
                                verdictText(note.verdict), rangeText(note));
        if (!note.workedOut.isEmpty())
            said += QLatin1Char(' ') + note.workedOut + QLatin1Char('.');
        stage->announce(said);
    }
}

void ReadingPage::writeThermistor(bool flagged, double value)
{
    Label *lo = label(QStringLiteral("loval"));
    Label *hi = label(QStringLiteral("hival"));
    Label *invalid = label(QStringLiteral("invalid"));
    // Only digits reach this field, so an accepted value is a whole
    // temperature of the table; the window comes from there.
    std::optional<std::pair<int, int>> bounds;
    if (!flagged && std::isfinite(value) && value == std::floor(value))
        bounds = ThermistorTable::bounds(int(value));
    if (!bounds) {
        if (Label *k = label(QStringLiteral("kohms")))
            k->setText(QString());
        if (lo)
            lo->setText(QString());
        if (hi)
            hi->setText(QString());
        if (invalid) {
            invalid->setColor(Tone{0xc00000}.colour());
            invalid->setText(m_setup.refusal);
        }
        m_field->setTextColor(ReadingField::red());
        if (m_frame)
            m_frame->show();
        return;
    }
    if (lo)
        lo->setText(QString::number(bounds->first));
    if (hi)
        hi->setText(QString::number(bounds->second));
    // The meter on its 20 kΩ range reads kilohms: the same window as it shows it.
    if (Label *k = label(QStringLiteral("kohms")))
        k->setText(QStringLiteral("%1 a %2 kΩ").arg(kilohms(bounds->first), kilohms(bounds->second)));
    if (invalid)
        invalid->setText(QString());
    m_field->setTextColor(ReadingField::blue());
    if (m_frame)
        m_frame->hide();
}

void ReadingPage::showPartB()
{
    QGraphicsObject *partb = child(partbName);
    if (!partb)
        return;
    partb->show();
    // Live for the rest of the page's life, whatever hides and shows the group.
    for (const QString &n : partbControls) {
        // The name and target are captured by value, as both are gone once the loop moves on.
        if (Control *c = control(n)) {
            const QString t = row().targetOf(n);
            c->arm([this, n, t] { onControl(n, t); }, Control::Arming::Persistent);
        }
    }
}

void ReadingPage::addOverlay(const QString &overlayName)
{
    Page *overlay = state().registry.create(overlayName);
    if (!overlay) {
        qCWarning(diag) << name() << "has no overlay page" << overlayName;
        return;
    }
    // On top of the page's content and of any overlay added before; the host
    // is not told, so history, title and current page stay as they are.
    overlay->setParentItem(this);
    overlay->setPos(0, 0);
    overlay->setZValue(10 + ++m_overlays);
    if (ServiceLog *log = state().serviceLog)
        log->overlaid(overlayName);
    if (auto *card = qobject_cast<OverlayPage *>(overlay)) {
        card->setHandOn([this](const QString &target) { handOnTo(target); });
        qreal top = m_rowRect.bottom() + 24;
        // The live warning stays readable above the card.
        if (Label *usure = label(QStringLiteral("usure")); usure && !usure->text().isEmpty())
            top = qMax(top, usure->mapRectToItem(this, usure->boundingRect()).bottom() + 6);
        card->setCardArea(top, ClassB2::fullHeight - 24);
    }
}

void ReadingPage::handOnTo(const QString &target)
{
    goTo(target);
}

namespace {
// Every reading page is this class, set up by its document.
const bool registered =
    PageRegistry::addKind(QStringLiteral("reading"), [](GuideState &state, const Route &route) -> Page * {
        const ReadingSetup *setup = state.content.reading(route.page());
        if (!setup) {
            qCWarning(diag) << "no reading setup for" << route.page();
            return nullptr;
        }
        return new ReadingPage(state, *setup);
    });
} // namespace

} // namespace ardevo
