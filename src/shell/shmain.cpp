#include "shell/shmain.h"

#include "core/log.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/readingfield.h"
#include "render/readingorder.h"
#include "render/stage.h"
#include "render/symbollibrary.h"
#include "shell/contentlibrary.h"
#include "shell/guidestate.h"
#include "shell/navigator.h"
#include "shell/page.h"
#include "shell/pageroles.h"

namespace ardevo {

namespace {

// An empty nav-bar title waits at y 13. A title with words is centred on
// the bar's buttons, whose middle is 34 units down (between the 3-unit top
// rule and the bar's bottom edge at 65): by its laid-out lines, so that one
// line and two sit alike whatever the font's ascent puts above the capitals.
constexpr qreal oneLineTitleY = 13;
constexpr qreal titleCentreY = 34;

// The page the nav bar's search control opens.
const QString searchPage = QStringLiteral("searchPage");

// The layers, bottom to top. The logo only names the guide: a drawing zoomed
// past its band covers it, as it always did. The controls of the chrome lie
// above the page, so they can always be seen and pressed, and the step
// index above everything.
enum Layer { LogoLayer, PageLayer, NavBarLayer, GoToLayer, IndexLayer };

// Art that is missing or of another type is replaced by an empty symbol, so callers can use the
// result without a null check.
SvgSymbol *makeChrome(SymbolLibrary &symbols, const QString &symbol, QGraphicsItem *parent)
{
    QGraphicsObject *obj = symbols.create(symbol);
    auto *sym = qobject_cast<SvgSymbol *>(obj);
    if (!sym) {
        delete obj;
        qCCritical(diag) << "chrome art missing:" << symbol;
        sym = new SvgSymbol(symbol, QByteArray(), nullptr);
    }
    sym->setParentItem(parent);
    return sym;
}

} // namespace

SHMAIN::SHMAIN(GuideState &state, Navigator &navigator, Stage *stage, FrameClock *clock,
               QGraphicsItem *parent)
    : QGraphicsObject(parent), m_state(state), m_navigator(navigator), m_stage(stage), m_clock(clock)
{
    setObjectName(QStringLiteral("SHMAIN"));
    setFlag(ItemHasNoContents);

    struct Slot : QGraphicsObject {
        QRectF boundingRect() const override { return {}; }
        void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
    };
    m_slot = new Slot;
    m_slot->setObjectName(QStringLiteral("content"));
    m_slot->setFlag(ItemHasNoContents);
    m_slot->setParentItem(this);
    m_slot->setZValue(PageLayer);

    makeChromeParts();
    // At start the logo, the back button and the go-to button are hidden.
    m_goto->hide();

    // Told first of every move: the other listeners find the screen as it now is.
    connect(&m_navigator, &Navigator::moved, this, &SHMAIN::show);
    showPage(m_navigator.current());
    setnavbartext();
    updateLogo();
    updateBack();
    screenChanged();
}

void SHMAIN::makeChromeParts()
{
    m_logo = makeChrome(m_state.symbols, QStringLiteral("logo"), this);
    m_logo->setObjectName(QStringLiteral("logofield"));
    m_logo->setZValue(LogoLayer);
    m_navbar = makeChrome(m_state.symbols, QStringLiteral("NAVBAR"), this);
    m_navbar->setObjectName(QStringLiteral("navbar"));
    m_navbar->setPos(0, 1031);
    m_navbar->setZValue(NavBarLayer);
    m_goto = makeChrome(m_state.symbols, QStringLiteral("gotobtn"), this);
    m_goto->setObjectName(QStringLiteral("go2btn"));
    m_goto->setPos(544.5, 1031);
    m_goto->setZValue(GoToLayer);
    // The chrome is read and reached after the page; the logo only names the guide.
    setReadingGroup(m_navbar, ReadingGroup::Chrome);
    setReadingGroup(m_goto, ReadingGroup::Chrome);
    setReadingGroup(m_logo, ReadingGroup::Decoration);

    // The nav bar's controls stay live for the whole run.
    if (Control *home = navControl(QStringLiteral("homebutton")))
        home->arm([this] { m_navigator.gohome(Cause::of(Cause::Kind::Home)); }, Control::Arming::Persistent);
    if (Control *back = navControl(QStringLiteral("backbutton")))
        back->arm([this] { m_navigator.gobackto(Cause::of(Cause::Kind::Back)); },
                  Control::Arming::Persistent);
    if (Control *go = chromeControl(QStringLiteral("go2btn")))
        go->arm([this] { gotopage(); }, Control::Arming::Persistent);
    if (Control *search = navControl(QStringLiteral("searchbutton")))
        search->arm([this] { m_navigator.dothis(Route(searchPage), Cause::of(Cause::Kind::Search)); },
                    Control::Arming::Persistent);

}

void SHMAIN::remakeChrome()
{
    // Drawn again in the scheme now chosen, shown as it was.
    const bool navShown = m_navbar->isVisible(), gotoShown = m_goto->isVisible();
    const bool homeShown = isShown(Chrome::Home), searchShown = isShown(Chrome::Search);
    delete m_logo;
    delete m_navbar;
    delete m_goto;
    makeChromeParts();
    m_navbar->setVisible(navShown);
    m_goto->setVisible(gotoShown);
    setShown(Chrome::Home, homeShown);
    setShown(Chrome::Search, searchShown);
    setnavbartext();
    updateLogo();
    updateBack();
    screenChanged();
}

SHMAIN::~SHMAIN()
{
    // The page on screen is the navigator's, the index its maker's.
    for (QGraphicsItem *item : m_slot->childItems())
        detachItem(item);
    if (m_index && m_index->parentItem() == this)
        detachItem(m_index);
}

Page *SHMAIN::current() const
{
    return m_navigator.current();
}

Page *SHMAIN::homeScreen() const
{
    return m_navigator.homeScreen();
}

Label *SHMAIN::title() const
{
    return findNamed<Label>(m_navbar, QStringLiteral("navtext"));
}

const Label *SHMAIN::navtext() const
{
    return title();
}

QString SHMAIN::navTitle() const
{
    const Label *t = title();
    return t ? t->text() : QString();
}

Control *SHMAIN::navControl(const QString &name) const
{
    return findNamed<Control>(m_navbar, name);
}

Control *SHMAIN::chromeControl(const QString &name) const
{
    if (name == QLatin1String("go2btn"))
        return findNamed<Control>(m_goto, QStringLiteral("button"));
    return navControl(name);
}

QGraphicsObject *SHMAIN::chromeItem(Chrome part) const
{
    switch (part) {
    case Chrome::NavBar: return m_navbar;
    case Chrome::Back: return navControl(QStringLiteral("backbutton"));
    case Chrome::Home: return navControl(QStringLiteral("homebutton"));
    case Chrome::GoTo: return m_goto;
    case Chrome::Logo: return m_logo;
    case Chrome::Search: return navControl(QStringLiteral("searchbutton"));
    }
    return nullptr;
}

void SHMAIN::setShown(Chrome part, bool shown)
{
    if (part == Chrome::Logo) {
        m_logoAsked = shown;
        updateLogo();
        return;
    }
    if (QGraphicsObject *item = chromeItem(part))
        item->setVisible(shown);
}

bool SHMAIN::isShown(Chrome part) const
{
    const QGraphicsObject *item = chromeItem(part);
    return item && item->isVisible();
}

void SHMAIN::updateLogo()
{
    // A page drawn on the whole window has its own heading where the logo would be.
    const Page *page = current();
    m_logo->setVisible(m_logoAsked && !(page && page->area() == Page::Area::Window));
}

void SHMAIN::updateBack()
{
    if (QGraphicsObject *back = chromeItem(Chrome::Back))
        back->setVisible(m_navigator.offersBack() && !isIndexOpen());
}

QList<const QGraphicsItem *> SHMAIN::screenRoots() const
{
    QList<const QGraphicsItem *> roots;
    if (current())
        roots << current();
    roots << m_logo << m_navbar << m_goto;
    if (isIndexOpen())
        roots << m_index;
    return roots;
}

ReadingField *SHMAIN::readingField() const
{
    auto *holder = dynamic_cast<ReadingHolder *>(current());
    return holder ? holder->Stext() : nullptr;
}

void SHMAIN::setTitle(const QString &text, qreal y)
{
    if (Label *t = title()) {
        t->setText(text);
        t->setY(y);
    }
}

void SHMAIN::showPage(Page *page)
{
    if (!page)
        return;
    page->setParentItem(m_slot);
    page->setPos(0, usefulYvalue);
}

void SHMAIN::show(const Move &move)
{
    // What leaves the slot stays the navigator's, in the history or discarded.
    for (QGraphicsItem *item : m_slot->childItems())
        detachItem(item);
    auto *video = dynamic_cast<VideoHolder *>(move.left);
    VideoHandle *stream = video ? video->thisvid() : nullptr;
    switch (move.kind) {
    case Move::Kind::Forward:
        if (move.now != m_navigator.homeScreen())
            m_logoAsked = true;
        setTitle(QString(), oneLineTitleY);
        if (isIndexOpen())
            detachItem(m_index);
        break;
    case Move::Kind::Back:
        setTitle(QString(), oneLineTitleY);
        // Back from a video: its stream closes, its display object goes, and
        // the home button the how-to index hid comes back.
        if (stream) {
            setShown(Chrome::Home, true);
            stream->closeStream();
            if (QGraphicsItem *item = stream->videoItem()) {
                detachItem(item);
                delete item;
            }
        }
        break;
    case Move::Kind::Home:
        m_goto->hide();
        if (stream)
            stream->closeStream();
        if (isIndexOpen())
            detachItem(m_index);
        m_logoAsked = false;
        setTitle(QString(), oneLineTitleY);
        break;
    }
    showPage(move.now);
    setnavbartext();
    updateLogo();
    updateBack();
    // The home screen has its own search control, and on the search page the
    // field is the search.
    setShown(Chrome::Search, move.now && move.now != m_navigator.homeScreen() && move.now->name() != searchPage);
    screenChanged();
}

QString SHMAIN::pageTitle() const
{
    // The nav bar's title where the page has one, else the page's own heading.
    QString title = navTitle().simplified();
    if (title.isEmpty() && m_stage)
        for (const ScreenPart &p : readingOrder(*m_stage))
            if (!p.chrome && p.kind == ScreenPart::Kind::Words && p.words.role == TextRole::Heading) {
                title = p.words.text;
                break;
            }
    // The home screen's heading is the guide's own name.
    if (title.isEmpty() || title.compare(QStringLiteral("Ardevo"), Qt::CaseInsensitive) == 0)
        title = QStringLiteral("Ardevo");
    return title;
}

void SHMAIN::screenChanged()
{
    if (!m_stage)
        return;
    m_stage->setPageTitle(pageTitle());
    m_stage->settleFocus();
}

void SHMAIN::gotopage()
{
    if (!m_index && m_makeIndex)
        m_makeIndex();
    if (!m_index) {
        qCInfo(diag) << "the step index is not available yet; the go-to button does nothing";
        return;
    }
    m_index->setParentItem(this);
    m_index->setPos(0, usefulYvalue);
    m_index->setZValue(IndexLayer);
    m_index->show();
    updateBack();
    // The field is drawn above the whole stage and would cover the index.
    if (ReadingField *field = readingField())
        field->hide();
    // What opens over the page takes the keyboard, as a dialog does.
    if (m_stage)
        m_stage->focusFirst();
}

void SHMAIN::setStepIndex(QGraphicsObject *index)
{
    m_index = index;
    if (m_index)
        m_index->setPos(0, usefulYvalue);
}

bool SHMAIN::isIndexOpen() const
{
    return m_index && m_index->parentItem() == this && m_index->scene();
}

void SHMAIN::closeIndex()
{
    if (isIndexOpen())
        detachItem(m_index);
    updateBack();
    if (ReadingField *field = readingField())
        field->show();
    // The keyboard goes back to the control that opened the index.
    Control *go = chromeControl(QStringLiteral("go2btn"));
    if (go && ardevo::isShown(go) && m_stage)
        m_stage->focusOn(go);
    else if (m_stage)
        m_stage->settleFocus();
}

void SHMAIN::setnavbartext()
{
    Page *page = current();
    if (!page)
        return;
    Label *t = title();
    if (!t)
        return;
    t->setY(oneLineTitleY);
    // A prefix without a title leaves the title as the move left it: empty.
    const QString text = m_state.content.navtitle(page->familyPrefix());
    if (!text.isEmpty()) {
        t->setText(text);
        t->setY(titleCentreY - t->drawnRect().center().y());
    }
}

} // namespace ardevo
