#pragma once
#include "shell/contentlibrary.h"
#include "shell/page.h"

namespace ardevo {

class ClassB2;
class DragScroll;
class Control;
class GuideState;

// The step page template: a panel stack with the step's text layer over it.
// Plain pages are built from their family row; pages with behaviour of their
// own derive from this and override what differs.
class StepPage : public Page {
    Q_OBJECT
public:
    StepPage(GuideState &state, const PageRow &row, QGraphicsItem *parent = nullptr);
    // Looks the row up by name; an unknown name gives an empty one-panel page (logged).
    StepPage(GuideState &state, const QString &name, QGraphicsItem *parent = nullptr);

    QGraphicsObject *textlayer = nullptr;
    // The panel stack under the words (its instance name is "bhere").
    ClassB2 *panels() const { return m_panels; }

    const PageRow &row() const { return m_row; }
    // The guide's art, documents, registry and choices the page is made from.
    GuideState &state() const { return m_state; }
    // The named control of the text layer, or nullptr.
    Control *control(const QString &name) const;
    QGraphicsObject *child(const QString &name) const;
    // Panel bands in page units, top to bottom, as the page lays them out.
    QList<QRectF> bands() const;
    // The same as the family row gives them.
    QList<QRectF> rowBands() const;
    // The window onto a page of large words taller than the screen; null
    // on every page that fits.
    DragScroll *scroller() const { return m_scroll; }

protected:
    void shown() override;
    void left() override;

    // The control that opens a how-to video from a step.
    static inline const QString videoControl = QStringLiteral("playbtn");
    // Arms every control of the row; one-shot unless the page's wiring says once.
    void wire();
    // Controls the page's own code arms (and so the row's wiring leaves alone).
    virtual bool wiresItself(const QString &control) const
    {
        Q_UNUSED(control);
        return false;
    }
    // What a control does; by default it opens its target through the host.
    virtual void onControl(const QString &control, const QString &target);
    void buildPanels();
    void buildTextLayer();
    void build();

private:
    void init();
    // What the panels and the words hang from: the page, or its scroller.
    QGraphicsItem *holder();
    GuideState &m_state;
    PageRow m_row;
    ClassB2 *m_panels = nullptr;
    QList<QRectF> m_laid; // the bands large words were laid into, when they differ
    DragScroll *m_scroll = nullptr;
    bool m_built = false;
};

} // namespace ardevo
