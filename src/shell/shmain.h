#pragma once
#include "shell/history.h"

#include <QGraphicsObject>
#include <functional>

class QLineEdit;

namespace ardevo {

class Control;
class FrameClock;
class GuideState;
class Label;
class Page;
class Stage;
class SvgSymbol;
class UsageSink;

// The navigation host: the only owner of the screen. It holds the logo, the
// nav bar, the content slot with exactly one page, the go-to button, the
// nine-slot history, the home screen and the step index. Pages change the
// screen only through it: the page they are shown by is host() of Page.
class SHMAIN : public QGraphicsObject {
    Q_OBJECT
public:
    SHMAIN(GuideState &state, Stage *stage, FrameClock *clock, UsageSink *usage,
           QGraphicsItem *parent = nullptr);
    ~SHMAIN() override;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    static constexpr int usefulYvalue = 90;
    static constexpr int depth = 2;

    // Navigation.
    void dothis(Page *page);
    void gobackto();
    void gohome();
    void gotopage();
    void onActivate();
    // Creates the page registered as `target` and shows it; false (and
    // logged) when no such page exists yet.
    bool open(const QString &target);

    // The chrome. Pages show and hide it only through these.
    enum class Chrome { NavBar, Back, Home, GoTo, Logo };
    void setShown(Chrome part, bool shown);
    bool isShown(Chrome part) const;
    QString navTitle() const;

    // The step index: installed once; closing it is its own business.
    void setStepIndex(QGraphicsObject *index);
    // Or made when the go-to button first opens it: the maker installs it.
    void setStepIndexMaker(std::function<void()> make) { m_makeIndex = std::move(make); }
    bool isIndexOpen() const;
    void indexClosed();

    // Read-only views, for the driver and the tests.
    const History &history() const { return m_history; }
    int counter() const { return m_history.counter; }
    Page *current() const { return m_history.current(); }
    Page *homeScreen() const { return m_splash; }
    const QGraphicsObject *contentSlot() const { return m_slot; }
    const Label *navtext() const;
    // A control of the chrome by name: homebutton, backbutton, or go2btn.
    const Control *chromeControl(const QString &name) const;
    // What is on screen, top layers last: the page, the nav bar, the go-to
    // button, the logo and the step index while it is open.
    QList<const QGraphicsItem *> screenRoots() const;
    // The reading field of the page on screen, if it has one.
    QLineEdit *readingField() const;

    FrameClock *clock() const { return m_clock; }
    Stage *stage() const { return m_stage; }

    // How the page on screen was reached.
    enum class Move { Forward, Back, Home };

signals:
    // After every forward step, back step and return home: `left` is the
    // page that was on screen before (it may be discarded after the signal).
    void moved(ardevo::Page *now, ardevo::Page *left, ardevo::SHMAIN::Move how);

private:
    void holdnames(Page *page);
    void setnavbartext();
    void namefilter(const QString &pageName, const QString &prefix);
    void discard(Page *page);
    void showPage(Page *page);
    void setTitle(const QString &text, qreal y);
    Label *title() const;
    Control *navControl(const QString &name) const;
    QGraphicsObject *chromeItem(Chrome part) const;

    GuideState &m_state;
    Stage *m_stage;
    FrameClock *m_clock;
    UsageSink *UC = nullptr;
    History m_history;
    QString s; // family prefix of the page on screen
    Page *m_splash = nullptr;
    QGraphicsObject *dir = nullptr;
    std::function<void()> m_makeIndex;
    SvgSymbol *navbar = nullptr;
    SvgSymbol *go2btn = nullptr;
    SvgSymbol *logofield = nullptr;
    QGraphicsObject *m_slot = nullptr;
};

} // namespace ardevo
