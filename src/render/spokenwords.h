#pragma once
#include "render/readable.h"

#include <QGraphicsObject>

namespace ardevo {

// Words a screen reader reads that the page does not set as text (a video
// shows them in its frames): laid over where they are seen, drawn by
// nobody and taking no presses.
class SpokenWords : public QGraphicsObject, public Readable {
    Q_OBJECT
public:
    SpokenWords(const QString &name, const QRectF &area, QGraphicsItem *parent = nullptr);

    void setWords(const QList<Words> &words);
    QList<Words> words() const override { return m_words; }

    QRectF boundingRect() const override { return m_area; }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

signals:
    void textChanged();

private:
    QRectF m_area;
    QList<Words> m_words;
};

} // namespace ardevo
