#pragma once
#include "render/stage.h"
#include "shell/steppage.h"

class QGraphicsPixmapItem;
class QGraphicsRectItem;

namespace ardevo {

class FrameClock;

// The reassembly drawing, taller than the screen, dragged up and down inside
// the content area. Let go past either end and it springs back. The keys and
// the wheel move it as far as a drag may leave it (Scrollable).
class Man_reassemble : public StepPage, public Scrollable {
public:
    explicit Man_reassemble(GuideState &state);
    ~Man_reassemble() override;

    static constexpr qreal pictureWidth = 567;
    static constexpr qreal pictureHeight = 1934;
    static constexpr qreal pictureX = 43;
    static constexpr int dragRate = 50;
    // The smallest picture y: the drawing pulled up as far as it may go.
    static constexpr qreal upperLimit = 1096 - pictureHeight + 395;

    // The scroll position (0: top of the drawing at the top of the content
    // area); NaN while the page is off screen and has no picture.
    bool hasPicture() const { return m_picture != nullptr; }
    qreal pictureY() const;
    QGraphicsPixmapItem *picture() const { return m_picture; }
    QGraphicsRectItem *clip() const { return m_clip; }
    bool isSpringingBack() const { return m_ease != 0; }

    void scrollBy(qreal dy) override;
    void scrollToStart() override;
    void scrollToEnd() override;
    qreal viewHeight() const override;

protected:
    void shown() override;
    void left() override;

private:
    class DragSurface;
    void press(qreal pointerY);
    void move(qreal pointerY);
    void release();
    void springBack(qreal target, qreal rest);
    void stopSpring();
    void setPictureY(qreal y);

    FrameClock *m_clock = nullptr;
    QGraphicsRectItem *m_clip = nullptr;
    QGraphicsPixmapItem *m_picture = nullptr;
    DragSurface *m_surface = nullptr;
    bool m_listening = false;
    bool m_dragging = false;
    qreal m_offset = 0;
    int m_ease = 0;
};

} // namespace ardevo
