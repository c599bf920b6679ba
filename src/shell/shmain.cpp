#include "shell/shmain.h"

#include "core/log.h"
#include "core/usagesink.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/pageroles.h"

#include <QLineEdit>

namespace ardevo {

namespace {

// Where the host places the nav-bar title: one line sits lower than two.
// Two lines of the bar's 23-unit type take 54 units; from y 8 they sit
// between the bar's top rule (3 units) and its bottom edge (65), centred on
// the bar's buttons. Higher, the first line runs into the rule.
constexpr qreal oneLineTitleY = 13;
constexpr qreal twoLineTitleY = 8;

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

SHMAIN::SHMAIN(GuideState &state, Stage *stage, FrameClock *clock, UsageSink *usage, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_state(state), m_stage(stage), m_clock(clock), UC(usage)
{
    setObjectName(QStringLiteral("SHMAIN"));
    setFlag(ItemHasNoContents);

    logofield = makeChrome(m_state.symbols, QStringLiteral("logo"), this);
    logofield->setObjectName(QStringLiteral("logofield"));
    logofield->setZValue(0);

    // 1. Shared objects, made once for the whole run.
    navbar = makeChrome(m_state.symbols, QStringLiteral("NAVBAR"), nullptr);
    navbar->setObjectName(QStringLiteral("navbar"));
    go2btn = makeChrome(m_state.symbols, QStringLiteral("gotobtn"), nullptr);
    go2btn->setObjectName(QStringLiteral("go2btn"));
    m_splash = m_state.registry.create(QStringLiteral("splash_screen"));
    if (!m_splash) {
        qCCritical(diag) << "the home screen is not registered";
        m_splash = new Page(QStringLiteral("splash_screen"));
    }

    struct Slot : QGraphicsObject {
        QRectF boundingRect() const override { return {}; }
        void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
    };
    m_slot = new Slot;
    m_slot->setObjectName(QStringLiteral("content"));
    m_slot->setFlag(ItemHasNoContents);

    // 3. Logo hidden, back button hidden.
    logofield->hide();
    setShown(Chrome::Back, false);

    // 4. Layers: nav bar, content slot, go-to button.
    navbar->setParentItem(this);
    navbar->setPos(0, 1031);
    navbar->setZValue(1);
    m_slot->setParentItem(this);
    m_slot->setZValue(depth);
    m_splash->setParentItem(m_slot);
    m_splash->setPos(0, usefulYvalue);
    go2btn->setParentItem(this);
    go2btn->setPos(544.5, 1031);
    go2btn->setZValue(3);
    go2btn->hide();

    // 5. The home screen is the first history entry.
    holdnames(m_splash);

    // 6. The nav bar's controls stay live for the whole run.
    if (Control *home = navControl(QStringLiteral("homebutton")))
        home->arm([this] { gohome(); }, Control::Arming::Persistent);
    if (Control *back = navControl(QStringLiteral("backbutton")))
        back->arm([this] { gobackto(); }, Control::Arming::Persistent);
    if (auto *go = qobject_cast<Control *>(findNamed(go2btn, QStringLiteral("button"))))
        go->arm([this] { gotopage(); }, Control::Arming::Persistent);

    // 7. Nothing in the guide draws in depth, so the root needs no projection.
}

SHMAIN::~SHMAIN()
{
    // The history's pages and the home screen are the host's; what is on
    // screen goes with the host's own items.
    for (Page *p : m_history.clear()) {
        if (p != m_splash && !isAncestorOf(p))
            delete p;
    }
    if (!isAncestorOf(m_splash))
        delete m_splash;
    if (dir && !isAncestorOf(dir))
        dir->setParentItem(nullptr);
}

Label *SHMAIN::title() const
{
    return qobject_cast<Label *>(findNamed(navbar, QStringLiteral("navtext")));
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
    return qobject_cast<Control *>(findNamed(navbar, name));
}

const Control *SHMAIN::chromeControl(const QString &name) const
{
    if (name == QLatin1String("go2btn"))
        return qobject_cast<Control *>(findNamed(go2btn, QStringLiteral("button")));
    return navControl(name);
}

QGraphicsObject *SHMAIN::chromeItem(Chrome part) const
{
    switch (part) {
    case Chrome::NavBar: return navbar;
    case Chrome::Back: return navControl(QStringLiteral("backbutton"));
    case Chrome::Home: return navControl(QStringLiteral("homebutton"));
    case Chrome::GoTo: return go2btn;
    case Chrome::Logo: return logofield;
    }
    return nullptr;
}

void SHMAIN::setShown(Chrome part, bool shown)
{
    if (QGraphicsObject *item = chromeItem(part))
        item->setVisible(shown);
}

bool SHMAIN::isShown(Chrome part) const
{
    const QGraphicsObject *item = chromeItem(part);
    return item && item->isVisible();
}

QList<const QGraphicsItem *> SHMAIN::screenRoots() const
{
    QList<const QGraphicsItem *> roots;
    if (current())
        roots << current();
    roots << navbar << go2btn << logofield;
    if (isIndexOpen())
        roots << dir;
    return roots;
}

QLineEdit *SHMAIN::readingField() const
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
    page->setParentItem(m_slot);
    page->setPos(0, usefulYvalue);
}

void SHMAIN::discard(Page *page)
{
    if (!page || page == m_splash)
        return;
    detachItem(page);
    // A page may be discarded from inside one of its own handlers.
    page->deleteLater();
}

bool SHMAIN::open(const QString &target)
{
    if (!m_state.registry.has(target)) {
        qCInfo(diag) << "page" << target << "is not available yet";
        return false;
    }
    dothis(m_state.registry.create(target));
    return true;
}

void SHMAIN::dothis(Page *page)
{
    if (!page)
        return;
    Page *before = current();
    // 1. Whatever is in the slot leaves the display but stays in the history.
    for (QGraphicsItem *item : m_slot->childItems())
        detachItem(item);
    if (page != m_splash)
        logofield->show();
    showPage(page);
    if (Label *t = title())
        t->setText(QString());
    if (isIndexOpen())
        detachItem(dir);
    holdnames(page);
    emit moved(page, before, Move::Forward);
}

void SHMAIN::holdnames(Page *page)
{
    // The oldest entry falls out of the history and is discarded.
    discard(m_history.record(page));
    setnavbartext();
    if (m_history.counter > 2)
        setShown(Chrome::Back, true);
}

void SHMAIN::gobackto()
{
    if (m_history.counter < 2 || !m_history.previous())
        return;
    if (Label *t = title())
        t->setText(QString());
    Page *leaving = current();
    if (auto *holder = dynamic_cast<VideoHolder *>(leaving); holder && holder->thisvid()) {
        VideoHandle *video = holder->thisvid();
        setShown(Chrome::Home, true);
        video->closeStream();
        if (QGraphicsItem *item = video->videoItem()) {
            detachItem(item);
            delete item;
        }
    }
    detachItem(leaving);
    showPage(m_history.previous());
    discard(m_history.back());
    setnavbartext();
    if (m_history.counter < 3)
        setShown(Chrome::Back, false);
    emit moved(current(), leaving, Move::Back);
}

void SHMAIN::gohome()
{
    Page *onScreen = current();
    for (Page *p : m_history.clear()) {
        if (p != onScreen)
            discard(p);
    }
    go2btn->hide();
    setShown(Chrome::Back, false);
    if (onScreen) {
        if (auto *holder = dynamic_cast<VideoHolder *>(onScreen))
            if (VideoHandle *video = holder->thisvid())
                video->closeStream();
        if (onScreen == m_splash)
            detachItem(m_splash);
        else
            discard(onScreen);
    }
    if (isIndexOpen())
        detachItem(dir);
    showPage(m_splash);
    logofield->hide();
    setTitle(QString(), oneLineTitleY);
    holdnames(m_splash);
    emit moved(m_splash, onScreen, Move::Home);
    onActivate();
}

void SHMAIN::gotopage()
{
    if (!dir && m_makeIndex)
        m_makeIndex();
    if (!dir) {
        qCInfo(diag) << "the step index is not available yet; the go-to button does nothing";
        return;
    }
    dir->setParentItem(this);
    dir->setPos(0, usefulYvalue);
    dir->setZValue(4);
    dir->show();
    setShown(Chrome::Back, false);
    if (QLineEdit *field = readingField())
        field->hide();
}

void SHMAIN::setStepIndex(QGraphicsObject *index)
{
    dir = index;
    if (dir)
        dir->setPos(0, usefulYvalue);
}

bool SHMAIN::isIndexOpen() const
{
    return dir && dir->parentItem() == this && dir->scene();
}

void SHMAIN::indexClosed()
{
    if (isIndexOpen())
        detachItem(dir);
    if (m_history.counter > 2)
        setShown(Chrome::Back, true);
    if (QLineEdit *field = readingField())
        field->show();
}

void SHMAIN::setnavbartext()
{
    Page *page = current();
    if (!page)
        return;
    s = page->familyPrefix();
    Label *t = title();
    if (t)
        t->setY(oneLineTitleY);
    // A prefix without a title leaves the title as the caller left it: empty.
    const QString text = m_state.content.navtitle(s);
    if (!text.isEmpty() && t) {
        t->setText(text);
        t->setY(text.contains(QLatin1Char('\n')) ? twoLineTitleY : oneLineTitleY);
    }
    namefilter(page->name(), s);
}

void SHMAIN::namefilter(const QString &pageName, const QString &prefix)
{
    Q_UNUSED(prefix);
    const QString key = m_state.content.usageKey(pageName);
    if (!key.isEmpty() && UC)
        UC->UseUpdate(key);
}

void SHMAIN::onActivate()
{
    if (UC)
        UC->readCurrentData();
}

} // namespace ardevo
