#pragma once
#include "shell/page.h"

#include <functional>

namespace ardevo {

class Card;
class GuideState;

// A page that a reading page adds over itself, without the host: only its
// text layer, one card of words. IGNIT16_fourb's nextbtn hands the way on to
// the page that holds it (to its row's target) and then takes the overlay away.
class OverlayPage : public Page {
    Q_OBJECT
public:
    OverlayPage(GuideState &state, const QString &name, QGraphicsItem *parent = nullptr);

    QGraphicsObject *textlayer = nullptr;

    // The holder puts the card below its reading row, clear of the field,
    // its Enter control and its message. Every card reaches down to the same
    // bottom, so a later overlay covers an earlier one whole.
    void setCardArea(qreal top, qreal bottom);
    Card *card() const { return m_card; }

    // What the card's controls do with their targets: the page that holds
    // the overlay hands the way on. Without a holder a control does nothing.
    void setHandOn(std::function<void(const QString &target)> handOn) { m_handOn = std::move(handOn); }

private:
    void handOn(const QString &target);

    Card *m_card = nullptr;
    std::function<void(const QString &)> m_handOn;
};

} // namespace ardevo
