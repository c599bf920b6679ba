#pragma once
#include "render/stage.h"

#include <QPointer>
#include <QRectF>

namespace ardevo {

// A native entry laid over the stage (the reading field, the report's text
// entries). It belongs to the window, not to a page: a widget over the stage
// at a rectangle in window units, scaled with the stage and drawn above
// everything the scene draws. Without a stage there is no window to lay it
// over, and it stays hidden: a parentless entry that showed itself would
// open a window of its own.
//
// `Entry` is the Qt widget it is (QLineEdit, QPlainTextEdit); the field
// finishes its own set-up and then calls lay().
template <class Entry>
class StageField : public Entry {
public:
    Stage *stage() const { return m_stage; }
    QRectF windowRect() const { return m_rect; }
    void setWindowRect(const QRectF &rect)
    {
        m_rect = rect;
        this->setProperty("windowRect", rect);
        place();
    }

protected:
    StageField(Stage *stage, const QRectF &rect) : Entry(stage), m_stage(stage), m_rect(rect)
    {
        // The platform's focus frame would be drawn at the widget's edge, not the field's look.
        this->setAttribute(Qt::WA_MacShowFocusRect, false);
        // How the stage finds its fields, for Tab, its focus ring and a screen reader.
        this->setProperty("stageField", true);
        this->setProperty("windowRect", rect);
    }

    // Its look at the stage's scale (a style sheet in pixels); called again
    // when the stage is scaled.
    virtual void applyLook(qreal scale) = 0;
    void applyLook() { applyLook(m_stage ? m_stage->stageScale() : 1.0); }

    // Places the field over the stage, follows the stage's size, and shows it.
    void lay()
    {
        if (m_stage)
            QObject::connect(m_stage, &Stage::resized, this, [this] { place(); });
        place();
        if (m_stage) {
            this->raise();
            this->show();
        }
    }

private:
    void place()
    {
        if (m_stage)
            this->setGeometry(m_stage->overlayRect(m_rect));
        applyLook();
    }

    QPointer<Stage> m_stage;
    QRectF m_rect;
};

} // namespace ardevo
