#include "shell/stepindex.h"

#include "core/log.h"
#include "render/display.h"
#include "render/label.h"
#include "render/scheme.h"
#include "shell/navigator.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/shmain.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace ardevo {

namespace {

// Where things sit, in index units (the index lies over the content area).
constexpr qreal headerHeight = 96;
constexpr qreal listLeft = 16;
// Entries are 56 high on a pitch of 60. The fourteenth starts at 100 + 60 * 13 = 880 and ends at
// 936, inside the index height of 941; a fifteenth would start at 940 and not fit.
constexpr qreal rowPitch = 60;
constexpr qreal firstRow = 100;
// The step holder sits so that step k lines up with family row k: its own
// y 45 is the index's first row.
constexpr qreal holderY = firstRow - 45;
constexpr qreal stepAreaLeft = 452;

const QColor ink(0x14, 0x14, 0x14);
const QColor navy(0x1b, 0x3a, 0x5c);
const QColor headerGround(0x14, 0x28, 0x3c);

// A plain holder item: it only groups and positions its children.
class Holder : public QGraphicsObject {
public:
    explicit Holder(const QString &name, QGraphicsItem *parent) : QGraphicsObject(parent)
    {
        setObjectName(name);
        setFlag(ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

QFont fontOf(qreal size, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(int(size));
    font.setBold(bold);
    return font;
}

} // namespace

FamilyEntry::FamilyEntry(const QString &family, const QString &subtitle, QGraphicsItem *parent)
    : Control(family, parent), m_subtitle(subtitle), m_fill(StepIndex::unhighlight)
{
    setAccessibleName(family);
    setAccessibleDescription(subtitle);
}

void FamilyEntry::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void FamilyEntry::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool chosen = m_fill == StepIndex::highlight;
    const bool down = state() == QLatin1String("down");
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF body = boundingRect().adjusted(1.5, 1.5, -1.5, -1.5);
    // In the sun the chosen family is the one turned over, white on black,
    // and its arrow and bold subtitle say so without a colour.
    const Scheme &scheme = Scheme::current();
    const QColor words = scheme.sun() && chosen ? QColor(QRgb(Scheme::sunPaper)) : scheme.ink();
    const QColor fill = scheme.sun() ? (chosen ? scheme.ink() : QColor(QRgb(Scheme::sunPaper))) : m_fill;
    painter->setPen(QPen(scheme.ink(), chosen || scheme.sun() ? 4 : 2.5));
    painter->setBrush(down ? (scheme.sun() ? scheme.ink() : fill.darker(115)) : fill);
    painter->drawRoundedRect(body, 12, 12);

    // Black reads on the highlight red as on white (above 5:1); white would not.
    painter->setPen(down && scheme.sun() ? QColor(QRgb(Scheme::sunPaper)) : words);
    painter->setFont(fontOf(26, true));
    painter->drawText(QRectF(14, 0, 134, height), Qt::AlignVCenter | Qt::AlignLeft, objectName());
    painter->setFont(fontOf(23, chosen));
    painter->drawText(QRectF(152, 0, width - 152 - 36, height), Qt::AlignVCenter | Qt::AlignLeft, m_subtitle);
    // The chosen family points at its steps.
    if (chosen) {
        QPainterPath arrow;
        arrow.moveTo(width - 30, height / 2 - 11);
        arrow.lineTo(width - 14, height / 2);
        arrow.lineTo(width - 30, height / 2 + 11);
        arrow.closeSubpath();
        painter->setPen(Qt::NoPen);
        painter->setBrush(words);
        painter->drawPath(arrow);
    }
}

StepButton::StepButton(const QString &word, int number, QGraphicsItem *parent)
    : Control(word, parent), m_number(number)
{
    // Called for the accessible name, which the member's initial value alone would not set.
    setHole(false);
}

void StepButton::setHole(bool hole)
{
    m_hole = hole;
    setAccessibleName(hole ? QStringLiteral("Paso %1, sin página").arg(m_number)
                           : QStringLiteral("Paso %1").arg(m_number));
    update();
}

// The cell around the button takes the tap too, so the grid has no dead gaps
// between neighbours for a thumb to fall into.
QRectF StepButton::boundingRect() const
{
    // Buttons of 80 by 54 stand 90 apart across and 60 down, so margins of 5 and 3 make
    // neighbouring cells meet exactly: the first column's cells end at x 460 + 80 + 5 = 545, where
    // the second column's begin.
    return QRectF(-5, -3, width + 10, height + 6);
}

void StepButton::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool down = state() == QLatin1String("down");
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(0, down ? 2 : 0, width, height).adjusted(1.5, 1.5, -1.5, -1.5);
    const Scheme &scheme = Scheme::current();
    QColor fill = scheme.adapt(m_hole ? QColor(0xd9, 0xd9, 0xd9) : navy);
    if (down)
        fill = scheme.sun() ? (m_hole ? fill : QColor(0x55, 0x55, 0x55)) : fill.darker(m_hole ? 110 : 140);
    const QColor holeInk = scheme.sun() ? scheme.ink() : QColor(0x55, 0x55, 0x55);
    QPen edge(m_hole ? holeInk : scheme.adapt(QColor(0x0e, 0x22, 0x38)), m_hole ? (scheme.sun() ? 3 : 2) : 3);
    if (m_hole)
        edge.setStyle(Qt::DashLine);
    painter->setPen(edge);
    painter->setBrush(fill);
    painter->drawRoundedRect(body, 12, 12);
    painter->setPen(m_hole ? holeInk : QColor(Qt::white));
    painter->setFont(fontOf(30, true));
    painter->drawText(body, Qt::AlignCenter, QString::number(m_number));
}

const QStringList &StepIndex::stepWords()
{
    // Position gives the number: words[k] belongs to step k + 1. The word is also the second half
    // of a page name, so neither order nor spelling can change freely.
    static const QStringList words = {
        QStringLiteral("one"),        QStringLiteral("two"),         QStringLiteral("three"),
        QStringLiteral("four"),       QStringLiteral("five"),        QStringLiteral("six"),
        QStringLiteral("seven"),      QStringLiteral("eight"),       QStringLiteral("nine"),
        QStringLiteral("ten"),        QStringLiteral("eleven"),      QStringLiteral("twelve"),
        QStringLiteral("thirteen"),   QStringLiteral("fourteen"),    QStringLiteral("fifteen"),
        QStringLiteral("sixteen"),    QStringLiteral("seventeen"),   QStringLiteral("eighteen"),
        QStringLiteral("nineteen"),   QStringLiteral("twenty"),      QStringLiteral("twentyone"),
        QStringLiteral("twentytwo"),  QStringLiteral("twentythree"), QStringLiteral("twentyfour"),
        QStringLiteral("twentyfive"),
    };
    return words;
}

StepIndex::StepIndex(SHMAIN &host, const PageRegistry &registry, const QList<IndexEntry> &families,
                     QGraphicsItem *parent)
    : QGraphicsObject(parent), m_host(host), m_registry(registry), m_families(families)
{
    setObjectName(QStringLiteral("index"));
    setAcceptedMouseButtons(Qt::LeftButton);

    // 1. The art: a header, the family holder and the empty step holder.
    m_art = new Holder(QStringLiteral("indextxt"), this);
    Label::Style titleStyle;
    titleStyle.size = 32;
    titleStyle.bold = true;
    titleStyle.color = Qt::white;
    auto *title =
        new Label(QStringLiteral("indextitle"), QStringLiteral("Ir a un paso"), titleStyle, 480, m_art);
    title->setPos(20, 8);
    title->setTextRole(TextRole::Heading);
    Label::Style noteStyle;
    noteStyle.size = 24;
    noteStyle.color = Scheme::current().sun() ? QColor(QRgb(Scheme::sunPaper)) : QColor(0xf2, 0xc1, 0x4e);
    m_note = new Label(QStringLiteral("indexnote"), QStringLiteral("Elija la falla, luego el paso."),
                       noteStyle, 500, m_art);
    m_note->setPos(20, 52);

    m_left = new Holder(QStringLiteral("LbtnHolder"), m_art);
    m_right = new Holder(QStringLiteral("RbtnHolder"), m_art);
    m_right->setPos(0, holderY);

    // 2. The twenty-five step buttons and their names; placed by rightbtns.
    const QStringList &words = stepWords();
    for (int k = 0; k < words.size(); ++k)
        m_steps << new StepButton(words[k], k + 1);

    // 3. The family entries: a tap chooses the family and takes the highlight.
    // More families than the column holds at its pitch draw closer together.
    const qreal pitch = m_families.isEmpty()
                            ? rowPitch
                            : qMin(rowPitch, (boundingRect().height() - firstRow) / qreal(m_families.size()));
    for (int i = 0; i < m_families.size(); ++i) {
        auto *entry = new FamilyEntry(m_families[i].family, m_families[i].subtitle, m_left);
        entry->setPos(listLeft, firstRow + pitch * i);
        entry->arm(
            [this, entry] {
                storeit(entry->objectName());
                changecolor(entry);
            },
            Control::Arming::Persistent);
    }

    // 4. The close control.
    auto *xout =
        new Button(QStringLiteral("xout"), QStringLiteral("✕"), QSizeF(88, 88), Button::Style::Plain, m_art);
    xout->setPos(640 - 88 - 12, 4);
    xout->setAccessibleName(QStringLiteral("Cerrar el índice"));
    xout->setCloses(true);
    xout->arm([this] { exitindex(); }, Control::Arming::Persistent);
}

// Placed steps are children of the right-hand holder and go with it when the base class deletes
// its child items, after this body has run.
StepIndex::~StepIndex()
{
    // Steps of other families than the chosen one are held outside the art.
    for (StepButton *step : std::as_const(m_steps))
        if (!step->parentItem())
            delete step;
}

void StepIndex::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Scheme &scheme = Scheme::current();
    painter->fillRect(boundingRect(), scheme.adapt(QColor(0xee, 0xea, 0xdf)));
    painter->fillRect(QRectF(0, 0, 640, headerHeight), scheme.adapt(headerGround));
    // The steps' own ground sets them apart from the list; in the sun a rule does.
    painter->fillRect(QRectF(stepAreaLeft, headerHeight, 640 - stepAreaLeft, 941 - headerHeight),
                      scheme.adapt(QColor(0xd8, 0xd2, 0xc2)));
    if (scheme.sun())
        painter->fillRect(QRectF(stepAreaLeft - 2, headerHeight, 3, 941 - headerHeight), scheme.ink());
}

void StepIndex::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // An accepted press is not offered to the items below. The constructor admits only the left
    // button, so presses of other buttons are not stopped here.
    event->accept();
}

void StepIndex::storeit(const QString &family)
{
    for (const IndexEntry &f : std::as_const(m_families)) {
        if (family == f.family) {
            m_chosen = family;
            m_note->setText(QStringLiteral("%1: toque el número del paso.").arg(family));
            rightbtns(f.steps);
            return;
        }
    }
}

void StepIndex::changecolor(FamilyEntry *entry)
{
    if (m_focused && m_focused != entry)
        m_focused->setFill(unhighlight);
    entry->setFill(highlight);
    m_focused = entry;
}

void StepIndex::rightbtns(int q)
{
    // childItems() returns a list of its own, so detaching does not disturb the loop. Everything
    // comes out first because the next family may need fewer steps: from BLOW14 to THERM12 the
    // count falls from 25 to 3.
    for (QGraphicsItem *child : m_right->childItems())
        detachItem(child);
    for (int k = 1; k <= qMin(q, int(m_steps.size())); ++k) {
        StepButton *button = m_steps[k - 1];
        const bool firstColumn = k <= 13;
        button->setParentItem(m_right);
        // Steps 1 to 13 fill the first column and the rest the second. Step 14 gets k - 14 = 0 and
        // so y 45, which with the holder's 55 makes 100, level with the first family.
        button->setPos(firstColumn ? 460 : 550, 45 + 60 * (firstColumn ? k - 1 : k - 14));
        // Asked again at every refill, since one button stands for different pages: "three" means
        // AFS1_three under one family and ND5_three under another.
        button->setHole(!m_registry.has(m_chosen + QLatin1Char('_') + button->objectName()));
        button->arm([this, button] { putemtogether(button); }, Control::Arming::Persistent);
    }
}

void StepIndex::putemtogether(StepButton *button)
{
    const QString name = m_chosen + QLatin1Char('_') + button->objectName();
    if (!m_registry.has(name)) {
        // Not every listed step has a page: the index stays as it is.
        qCDebug(diag) << "the step index has no page for" << name;
        return;
    }
    m_host.navigator().dothis(Route(name), Cause::of(Cause::Kind::IndexJump));
}

void StepIndex::exitindex()
{
    m_host.closeIndex();
}

} // namespace ardevo
