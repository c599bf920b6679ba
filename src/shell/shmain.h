#pragma once
#include "shell/move.h"

#include <QGraphicsObject>
#include <functional>

namespace ardevo {

class Control;
class FrameClock;
class GuideState;
class Label;
class Navigator;
class Page;
class ReadingField;
class Stage;
class SvgSymbol;

// The navigation host: the only owner of the screen. It shows the page the
// navigator has on screen in its content slot and owns the chrome around
// it: the logo, the nav bar (title, back and home controls), the go-to
// button and the step index while it is open. The chrome is drawn above the
// page and takes its presses wherever it is shown; a page that needs that
// part of the screen asks for the chrome to be hidden (setShown). Pages
// reach the host that shows them as host() of Page.
class SHMAIN : public QGraphicsObject {
    Q_OBJECT
public:
    SHMAIN(GuideState &state, Navigator &navigator, Stage *stage, FrameClock *clock,
           QGraphicsItem *parent = nullptr);
    ~SHMAIN() override;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    static constexpr int usefulYvalue = 90;

    Navigator &navigator() const { return m_navigator; }

    // The chrome. Pages show and hide it only through these.
    enum class Chrome { NavBar, Back, Home, GoTo, Logo, Search };
    void setShown(Chrome part, bool shown);
    // Whether the part is on screen (the logo stays off over a page drawn on
    // the whole window, whatever was asked).
    bool isShown(Chrome part) const;
    QString navTitle() const;
    // What the window is called for a screen reader: the nav bar's title, or
    // the page's own heading where the bar has none.
    QString pageTitle() const;

    // The step index over the page: opened by the go-to button, closed by
    // its own close control (closeIndex), a step it opens or home.
    void gotopage();
    void closeIndex();
    bool isIndexOpen() const;
    // The index is installed once, or made when the go-to button first opens
    // it: the maker installs it.
    void setStepIndex(QGraphicsObject *index);
    void setStepIndexMaker(std::function<void()> make) { m_makeIndex = std::move(make); }

    // Read-only views, for the driver and the tests.
    Page *current() const;
    Page *homeScreen() const;
    const QGraphicsObject *contentSlot() const { return m_slot; }
    const Label *navtext() const;
    // A control of the chrome by name: homebutton, backbutton, or go2btn.
    Control *chromeControl(const QString &name) const;
    // What is on screen, bottom to top: the page, the logo, the nav bar, the
    // go-to button and the step index while it is open.
    QList<const QGraphicsItem *> screenRoots() const;
    // The reading field of the page on screen, if it has one.
    ReadingField *readingField() const;

    // The chrome made again from its art (the scheme changed).
    void remakeChrome();

    FrameClock *clock() const { return m_clock; }
    Stage *stage() const { return m_stage; }

private:
    void makeChromeParts();
    void show(const Move &move);
    void showPage(Page *page);
    // The window takes the page's title, and the keyboard focus its place.
    void screenChanged();
    void setnavbartext();
    void setTitle(const QString &text, qreal y);
    void updateBack();
    void updateLogo();
    Label *title() const;
    Control *navControl(const QString &name) const;
    QGraphicsObject *chromeItem(Chrome part) const;

    GuideState &m_state;
    Navigator &m_navigator;
    Stage *m_stage;
    FrameClock *m_clock;
    QGraphicsObject *m_index = nullptr;
    std::function<void()> m_makeIndex;
    SvgSymbol *m_navbar = nullptr;
    SvgSymbol *m_goto = nullptr;
    SvgSymbol *m_logo = nullptr;
    bool m_logoAsked = false; // the logo as the moves and the pages left it
    QGraphicsObject *m_slot = nullptr;
};

} // namespace ardevo
