#include "procedures/man_reassemble.h"

#include "core/log.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/readable.h"
#include "render/readingorder.h"
#include "render/symbollibrary.h"
#include "shell/guidestate.h"
#include "shell/panelstack.h"
#include "shell/shmain.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace ardevo {

// Takes the presses on the whole page, so a drag may start beside the
// drawing as well as on it.
class Man_reassemble::DragSurface : public QGraphicsObject {
public:
    explicit DragSurface(Man_reassemble *page) : QGraphicsObject(page), m_page(page)
    {
        setAcceptedMouseButtons(Qt::LeftButton);
    }
    QRectF boundingRect() const override { return QRectF(0, 0, 640, ClassB2::fullHeight); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        if (!m_page->m_listening) {
            event->ignore();
            return;
        }
        m_page->press(event->pos().y());
        event->accept();
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override
    {
        if (m_page->m_dragging)
            m_page->move(event->pos().y());
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override
    {
        Q_UNUSED(event);
        if (m_page->m_dragging)
            m_page->release();
    }

private:
    Man_reassemble *m_page;
};

namespace {
// The drawing's words, where the picture shows them: the picture is the
// drawing's element `scroller` drawn at its own units, so they move and are
// clipped with it.
class ScrollerWords : public QGraphicsObject, public Readable {
public:
    ScrollerWords(std::shared_ptr<const SvgWords> words, QGraphicsItem *picture)
        : QGraphicsObject(picture), m_words(std::move(words))
    {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return parentItem()->boundingRect(); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
    QList<Words> words() const override
    {
        return m_words ? m_words->readable(QStringLiteral("scroller")) : QList<Words>{};
    }

private:
    std::shared_ptr<const SvgWords> m_words;
};
} // namespace

Man_reassemble::Man_reassemble(GuideState &state) : StepPage(state, QStringLiteral("Man_reassemble"))
{
    // The symbol only carries the drawing; it is shown through the picture.
    if (textlayer)
        textlayer->hide();
}

Man_reassemble::~Man_reassemble()
{
    stopSpring();
}

qreal Man_reassemble::pictureY() const
{
    return m_picture ? m_picture->y() : std::nan("");
}

void Man_reassemble::setPictureY(qreal y)
{
    if (m_picture)
        m_picture->setY(y);
}

void Man_reassemble::scrollBy(qreal dy)
{
    if (!m_picture || m_dragging)
        return;
    stopSpring();
    // Where a release leaves the drawing: between its top and its end.
    setPictureY(std::clamp(pictureY() + dy, upperLimit + 2, 0.0));
}

void Man_reassemble::scrollToStart()
{
    scrollBy(-pictureY());
}

void Man_reassemble::scrollToEnd()
{
    scrollBy(upperLimit + 2 - pictureY());
}

qreal Man_reassemble::viewHeight() const
{
    return ClassB2::fullHeight;
}

void Man_reassemble::shown()
{
    StepPage::shown();
    SHMAIN *h = host();
    m_clock = h ? h->clock() : nullptr;

    // The drawing never changes: it is drawn once into the guide's art cache,
    // not at every showing.
    const QString key = QStringLiteral("drawing:") + row().textlayer;
    QPixmap picture;
    if (auto kept = state().art.object<QPixmap>(key)) {
        picture = *kept;
    } else {
        QImage image(int(pictureWidth), int(pictureHeight), QImage::Format_RGB32);
        image.fill(QColor::fromRgb(COLORTEMPLATE::yellow));
        QGraphicsObject *scroller = findNamed(textlayer, QStringLiteral("scroller"));
        auto renderer = state().symbols.renderer(row().textlayer);
        const bool drawn = scroller && renderer;
        if (drawn) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer->render(&painter, QStringLiteral("scroller"), scroller->boundingRect());
        } else {
            qCWarning(diag) << "Man_reassemble: the drawing" << row().textlayer << "has no scroller";
        }
        picture = QPixmap::fromImage(image);
        if (drawn)
            state().art.keepObject(key, std::make_shared<const QPixmap>(picture), image.sizeInBytes());
    }

    // The clip is the content area between x 43 and 610: the picture is seen only there.
    m_clip = new QGraphicsRectItem(QRectF(0, 0, pictureWidth, ClassB2::fullHeight), this);
    m_clip->setPen(Qt::NoPen);
    m_clip->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    m_clip->setAcceptedMouseButtons(Qt::NoButton);
    m_clip->setPos(pictureX, 0);
    m_clip->setZValue(1);
    m_picture = new QGraphicsPixmapItem(picture, m_clip);
    m_picture->setAcceptedMouseButtons(Qt::NoButton);
    m_picture->setPos(0, 0);
    new ScrollerWords(state().symbols.words(row().textlayer), m_picture);

    m_surface = new DragSurface(this);
    m_surface->setZValue(2);
    // The surface takes the finger; the drawing beneath is still what is read.
    setSeenThrough(m_surface);
    m_listening = true;
    m_dragging = false;
}

void Man_reassemble::left()
{
    stopSpring();
    m_dragging = false;
    m_listening = false;
    delete m_surface;
    m_surface = nullptr;
    delete m_clip; // and the picture with it
    m_clip = nullptr;
    m_picture = nullptr;
    if (m_clock)
        m_clock->setRate(FrameClock::restingRate);
    StepPage::left();
}

void Man_reassemble::press(qreal pointerY)
{
    // A new grab stops a spring-back that is still running.
    stopSpring();
    if (m_clock)
        m_clock->setRate(dragRate);
    m_listening = false;
    m_offset = pointerY - pictureY();
    m_dragging = true;
}

void Man_reassemble::move(qreal pointerY)
{
    setPictureY(pointerY - m_offset);
}

void Man_reassemble::release()
{
    m_dragging = false;
    m_listening = true;
    const qreal y = pictureY();
    if (y < upperLimit)
        springBack(upperLimit, upperLimit + 2);
    else if (y > 0)
        springBack(0, 0);
    // In between the drawing stays where it was let go.
}

void Man_reassemble::springBack(qreal target, qreal rest)
{
    if (!m_clock) {
        setPictureY(rest);
        return;
    }
    m_ease = m_clock->add([this, target, rest] {
        const qreal y = pictureY() + (target - pictureY()) / 5;
        if (std::abs(target - y) < 0.5) {
            stopSpring();
            setPictureY(rest);
            m_clock->setRate(FrameClock::restingRate);
            return;
        }
        setPictureY(y);
    });
}

void Man_reassemble::stopSpring()
{
    if (m_ease && m_clock)
        m_clock->remove(m_ease);
    m_ease = 0;
}

ARDEVO_REGISTER_PAGE("Man_reassemble", new Man_reassemble(state));
ARDEVO_EXPECT_CHILDREN("Man_reassemble", QStringLiteral("scroller"));

} // namespace ardevo
