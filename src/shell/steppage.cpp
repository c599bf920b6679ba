/*
 * Stacks a step page from tinted panels below and words with named controls above, then connects
 * those controls to navigation. The row's flags decide when: in the constructor, at the first
 * showing, or partly again at each showing. Panels are built before the words, but laying the
 * words can change the band heights, and then the panels are built again to match. m_laid carries
 * the changed bands between the two steps and stays empty while the row's own bands hold.
 */
#include "shell/steppage.h"

#include "render/control.h"
#include "render/display.h"
#include "core/log.h"
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/panelstack.h"
#include "shell/shmain.h"
#include "shell/textlayer.h"
#include "render/dragscroll.h"

namespace ardevo {

namespace {
// Returns a copy, so the page keeps its own row. For an unknown name only the name is set; the
// rest is left as PageRow starts out.
PageRow rowNamed(const ContentLibrary &content, const QString &name)
{
    if (const PageRow *r = content.row(name))
        return *r;
    qCWarning(diag) << "no family row for page" << name;
    PageRow r;
    r.name = name;
    return r;
}
} // namespace

StepPage::StepPage(GuideState &state, const PageRow &row, QGraphicsItem *parent)
    : Page(row.name, parent), m_state(state), m_row(row)
{
    init();
}

StepPage::StepPage(GuideState &state, const QString &name, QGraphicsItem *parent)
    : Page(name, parent), m_state(state), m_row(rowNamed(state.content, name))
{
    init();
}

void StepPage::init()
{
    if (m_row.wiringFirstShow)
        return;
    build();
    if (m_row.wiringOnce)
        wire();
}

void StepPage::build()
{
    buildPanels();
    buildTextLayer();
    m_built = true;
}

void StepPage::buildPanels()
{
    delete m_panels;
    // Large words may have shared the bands' heights out otherwise.
    std::array<qreal, 3> heights = m_row.heights;
    // With three laid bands only the first two heights are copied; the last band's extent reaches
    // the stack only through the total below.
    for (int i = 0; i < 3 && i + 1 < m_laid.size(); ++i)
        heights[i] = m_laid[i].height();
    const qreal total = m_laid.isEmpty() ? ClassB2::fullHeight : qMax(ClassB2::fullHeight, m_laid.last().bottom());
    m_panels = new ClassB2(m_row.panels, heights, m_row.tints, holder(), total);
    m_panels->setZValue(0);
}

void StepPage::buildTextLayer()
{
    delete textlayer;
    textlayer = nullptr;
    if (m_row.textlayer.isEmpty())
        return;
    // Taken before m_laid is cleared: afterwards bands() would fall back to the row's bands, and
    // the comparison below could not tell which bands were in use before.
    const QList<QRectF> asDrawn = bands();
    m_laid.clear();
    if (m_state.content.textLayer(m_row.textlayer))
        textlayer = m_state.content.buildTextLayer(m_row.textlayer, rowBands());
    else
        textlayer = m_state.symbols.create(m_row.textlayer);
    if (!textlayer)
        return;
    if (auto *laid = qobject_cast<TextLayer *>(textlayer); laid && laid->bands != rowBands()) {
        m_laid = laid->bands;
        if (m_laid.last().bottom() > ClassB2::fullHeight + 0.5 && !m_scroll) {
            // Large words that need more than the screen: the page scrolls.
            m_scroll = new DragScroll(QRectF(0, 0, 640, ClassB2::fullHeight), this);
            m_scroll->setZValue(0);
            // Panels built before the scroller existed hang from the page, so they are moved in to
            // scroll with the words.
            if (m_panels)
                m_panels->setParentItem(m_scroll->content());
        }
        if (m_scroll)
            m_scroll->setContentHeight(qMax(ClassB2::fullHeight, m_laid.last().bottom()));
        // Rebuilt only when the bands moved; buildPanels() reads the new m_laid and hangs the
        // panels from holder(), which may now be the scroller.
        if (m_panels && m_laid != asDrawn)
            buildPanels();
    }
    textlayer->setParentItem(holder());
    textlayer->setPos(0, 0);
    textlayer->setZValue(1);
}

QGraphicsItem *StepPage::holder()
{
    return m_scroll ? static_cast<QGraphicsItem *>(m_scroll->content()) : this;
}

QList<QRectF> StepPage::bands() const
{
    return m_laid.isEmpty() ? rowBands() : m_laid;
}

QList<QRectF> StepPage::rowBands() const
{
    const auto rects = ClassB2::layout(m_row.panels, m_row.heights);
    QList<QRectF> out;
    for (int i = 0; i < m_row.panels; ++i)
        out << rects[i];
    return out;
}

Control *StepPage::control(const QString &name) const
{
    return findNamed<Control>(textlayer, name);
}

QGraphicsObject *StepPage::child(const QString &name) const
{
    return findNamed(textlayer, name);
}

void StepPage::shown()
{
    if (SHMAIN *h = host(); h && m_row.showsGoto)
        h->setShown(SHMAIN::Chrome::GoTo, true);
    if (m_row.wiringFirstShow) {
        if (!m_built) {
            build();
            wire();
        }
        return;
    }
    if (m_row.panelsEachShow) {
        buildPanels();
        if (m_row.textEachShow)
            buildTextLayer();
    }
    // One-shot arming is renewed at each showing, after any rebuild of the text layer has replaced
    // the controls.
    if (!m_row.wiringOnce)
        wire();
}

void StepPage::wire()
{
    const bool persistent = m_row.wiringOnce || m_row.wiringFirstShow;
    for (const ControlRoute &route : m_row.controls) {
        if (wiresItself(route.control))
            continue;
        Control *c = control(route.control);
        if (!c) {
            qCWarning(diag) << route.control << "is missing from the text layer of" << this->name();
            continue;
        }
        const QString controlName = route.control;
        const QString targetName = route.target();
        // A video control stays live while the page is shown; leaving disarms it.
        const bool video = controlName == videoControl;
        c->arm([this, controlName, targetName] { onControl(controlName, targetName); },
               persistent || video ? Control::Arming::Persistent : Control::Arming::OneShot);
    }
}

void StepPage::left()
{
    // Only pages wired at each showing disarm the video control. The others are wired a single
    // time, so disarming here would leave it dead when the page returns.
    if (!m_row.wiringOnce && !m_row.wiringFirstShow)
        if (Control *play = control(videoControl))
            play->disarm();
    Page::left();
}

void StepPage::onControl(const QString &control, const QString &target)
{
    Q_UNUSED(control);
    goTo(target);
}

} // namespace ardevo
