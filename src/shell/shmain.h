#pragma once
#include "platform/symbollibrary.h"

#include <QGraphicsObject>
#include <array>

namespace ardevo {

class Control;
class FrameClock;
class Label;
class Page;
class Stage;
class SvgSymbol;
class UsageSink;

// The navigation host: the only owner of the screen. It holds the logo, the
// nav bar, the content slot with exactly one page, the go-to button, the
// nine-slot history, the home screen and the step index.
class SHMAIN : public QGraphicsObject {
    Q_OBJECT
public:
    SHMAIN(Stage *stage, FrameClock *clock, UsageSink *usage, QGraphicsItem *parent = nullptr);
    ~SHMAIN() override;

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

    static constexpr int usefulYvalue = 90;
    static constexpr int depth = 2;

    // Shared chrome, reachable by every page.
    static inline SvgSymbol *navbar = nullptr;
    static inline SvgSymbol *go2btn = nullptr;
    SvgSymbol *logofield = nullptr;

    std::array<Page *, 9> A{};
    int counter = 0;
    QString s;
    Page *splash = nullptr;
    QGraphicsObject *dir = nullptr;
    UsageSink *UC = nullptr;

    void dothis(Page *page);
    void holdnames(Page *page);
    void gobackto();
    void gohome();
    void gotopage();
    void setnavbartext();
    void namefilter(const QString &pageName, const QString &prefix);
    void onActivate();

    // Installs the step index; closing it is its own business (see indexClosed).
    void setStepIndex(QGraphicsObject *index);
    bool isIndexOpen() const;
    void indexClosed();

    Page *current() const { return A[8]; }
    QGraphicsObject *contentSlot() const { return m_slot; }
    Label *navtext() const;
    Control *navControl(const QString &name) const;
    FrameClock *clock() const { return m_clock; }
    Stage *stage() const { return m_stage; }

    static SHMAIN *instance() { return s_instance; }

signals:
    void pageChanged(ardevo::Page *page);

private:
    void discard(Page *page);
    void showPage(Page *page);
    void setTitle(const QString &text, qreal y);

    Stage *m_stage;
    FrameClock *m_clock;
    QGraphicsObject *m_slot = nullptr;
    static inline SHMAIN *s_instance = nullptr;
};

} // namespace ardevo
