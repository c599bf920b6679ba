/*
 * Keeps replaceable words for a screen reader in an unpainted item.
 */
#include "render/spokenwords.h"

namespace ardevo {

SpokenWords::SpokenWords(const QString &name, const QRectF &area, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_area(area)
{
    setObjectName(name);
    setFlag(ItemHasNoContents);
    setAcceptedMouseButtons(Qt::NoButton);
}

void SpokenWords::setWords(const QList<Words> &words)
{
    m_words = words;
    // Emitted after the store, so slots calling words() get the new list.
    emit textChanged();
}

} // namespace ardevo
