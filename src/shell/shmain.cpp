#include "shell/shmain.h"

#include "platform/control.h"
#include "platform/display.h"
#include "platform/frameclock.h"
#include "platform/label.h"
#include "platform/log.h"
#include "platform/stage.h"
#include "platform/symbollibrary.h"
#include "shell/contentlibrary.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/usagesink.h"


namespace ardevo {

namespace {

// Where the host places the nav-bar title: one line sits lower than two.
constexpr qreal oneLineTitleY = 13;
constexpr qreal twoLineTitleY = -2.9;

SvgSymbol *makeChrome(const QString &symbol, QGraphicsItem *parent)
{
    QGraphicsObject *obj = SymbolLibrary::instance().create(symbol);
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

SHMAIN::SHMAIN(Stage *stage, FrameClock *clock, UsageSink *usage, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_stage(stage), m_clock(clock)
{
    s_instance = this;
    setObjectName(QStringLiteral("SHMAIN"));
    setFlag(ItemHasNoContents);

    logofield = makeChrome(QStringLiteral("logo"), this);
    logofield->setObjectName(QStringLiteral("logofield"));
    logofield->setZValue(0);

    // 1. Shared objects, made once for the whole run.
    navbar = makeChrome(QStringLiteral("NAVBAR"), nullptr);
    navbar->setObjectName(QStringLiteral("navbar"));
    go2btn = makeChrome(QStringLiteral("gotobtn"), nullptr);
    go2btn->setObjectName(QStringLiteral("go2btn"));
    splash = PageRegistry::instance().create(QStringLiteral("splash_screen"));
    if (!splash) {
        qCCritical(diag) << "the home screen is not registered";
        splash = new Page(QStringLiteral("splash_screen"));
    }
    UC = usage;
    counter = 0;

    struct Slot : QGraphicsObject {
        QRectF boundingRect() const override { return {}; }
        void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
    };
    m_slot = new Slot;
    m_slot->setObjectName(QStringLiteral("content"));
    m_slot->setFlag(ItemHasNoContents);

    // 3. Logo hidden, back button hidden.
    logofield->hide();
    if (Control *back = navControl(QStringLiteral("backbutton")))
        back->hide();

    // 4. Layers: nav bar, content slot, go-to button.
    navbar->setParentItem(this);
    navbar->setPos(0, 1031);
    navbar->setZValue(1);
    m_slot->setParentItem(this);
    m_slot->setZValue(depth);
    splash->setParentItem(m_slot);
    splash->setPos(0, usefulYvalue);
    go2btn->setParentItem(this);
    go2btn->setPos(544.5, 1031);
    go2btn->setZValue(3);
    go2btn->hide();

    // 5. The home screen is the first history entry.
    holdnames(splash);

    // 6. The nav bar's controls stay live for the whole run.
    if (Control *home = navControl(QStringLiteral("homebutton")))
        home->arm([this] { gohome(); }, Control::Arming::Persistent);
    if (Control *back = navControl(QStringLiteral("backbutton")))
        back->arm([this] { gobackto(); }, Control::Arming::Persistent);
    if (auto *go = qobject_cast<Control *>(findNamed(go2btn, QStringLiteral("button"))))
        go->arm([this] { gotopage(); }, Control::Arming::Persistent);

    // 7. Recorded as the root's setting; nothing draws in depth.
    if (m_stage)
        m_stage->setPerspective({62.410833, QPointF(320, 548)});
}

SHMAIN::~SHMAIN()
{
    if (s_instance == this)
        s_instance = nullptr;
    for (Page *&p : A) {
        if (p && p != splash)
            delete p;
        p = nullptr;
    }
    navbar = nullptr;
    go2btn = nullptr;
}

Label *SHMAIN::navtext() const { return qobject_cast<Label *>(findNamed(navbar, QStringLiteral("navtext"))); }

Control *SHMAIN::navControl(const QString &name) const
{
    return qobject_cast<Control *>(findNamed(navbar, name));
}

void SHMAIN::setTitle(const QString &text, qreal y)
{
    if (Label *title = navtext()) {
        title->setText(text);
        title->setY(y);
    }
}

void SHMAIN::showPage(Page *page)
{
    page->setParentItem(m_slot);
    page->setPos(0, usefulYvalue);
}

void SHMAIN::discard(Page *page)
{
    if (!page || page == splash)
        return;
    detachItem(page);
    // A page may be discarded from inside one of its own handlers.
    page->deleteLater();
}

void SHMAIN::dothis(Page *page)
{
    if (!page)
        return;
    // 1. Whatever is in the slot leaves the display but stays in the history.
    for (QGraphicsItem *item : m_slot->childItems())
        detachItem(item);
    if (page != splash)
        logofield->show();
    showPage(page);
    if (Label *title = navtext())
        title->setText(QString());
    if (isIndexOpen())
        detachItem(dir);
    holdnames(page);
}

void SHMAIN::holdnames(Page *page)
{
    Page *dropped = A[0];
    for (int i = 0; i < 8; ++i)
        A[i] = A[i + 1];
    A[8] = page;
    // The oldest entry falls out of the history and is discarded.
    if (dropped && dropped != page && !std::count(A.begin(), A.end(), dropped))
        discard(dropped);
    setnavbartext();
    counter = qMin(counter + 1, 9);
    if (counter > 2)
        if (Control *back = navControl(QStringLiteral("backbutton")))
            back->show();
    emit pageChanged(page);
}

void SHMAIN::gobackto()
{
    if (counter < 2 || !A[7])
        return;
    if (Label *title = navtext())
        title->setText(QString());
    Page *leaving = A[8];
    if (VideoHandle *video = leaving->thisvid()) {
        if (Control *home = navControl(QStringLiteral("homebutton")))
            home->show();
        video->closeStream();
        if (QGraphicsItem *item = video->videoItem()) {
            detachItem(item);
            delete item;
        }
    }
    detachItem(leaving);
    showPage(A[7]);
    for (int i = 8; i > 0; --i)
        A[i] = A[i - 1];
    A[0] = nullptr;
    discard(leaving);
    setnavbartext();
    counter -= 1;
    if (counter < 3)
        if (Control *back = navControl(QStringLiteral("backbutton")))
            back->hide();
    emit pageChanged(A[8]);
}

void SHMAIN::gohome()
{
    Page *onScreen = A[8];
    for (Page *&p : A) {
        if (p && p != onScreen)
            discard(p);
        p = nullptr;
    }
    counter = 0;
    go2btn->hide();
    if (Control *back = navControl(QStringLiteral("backbutton")))
        back->hide();
    if (onScreen) {
        if (VideoHandle *video = onScreen->thisvid())
            video->closeStream();
        if (onScreen == splash)
            detachItem(splash);
        else
            discard(onScreen);
    }
    if (isIndexOpen())
        detachItem(dir);
    showPage(splash);
    logofield->hide();
    setTitle(QString(), oneLineTitleY);
    holdnames(splash);
    onActivate();
}

void SHMAIN::gotopage()
{
    if (!dir) {
        qCInfo(diag) << "the step index is not available yet; the go-to button does nothing";
        return;
    }
    dir->setParentItem(this);
    dir->setPos(0, usefulYvalue);
    dir->setZValue(4);
    dir->show();
    if (Control *back = navControl(QStringLiteral("backbutton")))
        back->hide();
    if (A[8])
        if (QLineEdit *field = A[8]->Stext())
            field->hide();
}

void SHMAIN::setStepIndex(QGraphicsObject *index)
{
    dir = index;
    if (dir)
        dir->setPos(0, usefulYvalue);
}

bool SHMAIN::isIndexOpen() const { return dir && dir->parentItem() == this && dir->scene(); }

void SHMAIN::indexClosed()
{
    if (isIndexOpen())
        detachItem(dir);
    if (counter > 2)
        if (Control *back = navControl(QStringLiteral("backbutton")))
            back->show();
    if (A[8])
        if (QLineEdit *field = A[8]->Stext())
            field->show();
}

void SHMAIN::setnavbartext()
{
    Page *page = A[8];
    if (!page)
        return;
    s = page->familyPrefix();
    Label *title = navtext();
    if (title)
        title->setY(oneLineTitleY);
    // A prefix without a title leaves the title as the caller left it: empty.
    const QString text = ContentLibrary::instance().navtitle(s);
    if (!text.isEmpty() && title) {
        title->setText(text);
        title->setY(text.contains(QLatin1Char('\n')) ? twoLineTitleY : oneLineTitleY);
    }
    namefilter(page->name(), s);
}

void SHMAIN::namefilter(const QString &pageName, const QString &prefix)
{
    Q_UNUSED(prefix);
    const QString key = ContentLibrary::instance().usageKey(pageName);
    if (!key.isEmpty() && UC)
        UC->UseUpdate(key);
}

void SHMAIN::onActivate()
{
    if (UC)
        UC->readCurrentData();
}

} // namespace ardevo
