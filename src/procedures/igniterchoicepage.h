#pragma once
#include "core/choices.h"
#include "shell/steppage.h"

namespace ardevo {

class IgniterSymbol;

// IGNIT16_twelve: the technician points at the igniter type the heater
// has; the choice holds for the rest of the run (Choices::Ignitor).
class IgniterChoicePage : public StepPage {
    Q_OBJECT
public:
    explicit IgniterChoicePage(GuideState &state, QGraphicsItem *parent = nullptr);

protected:
    void shown() override;

private:
    void choose(IgniterType type);

    IgniterSymbol *m_spiral = nullptr;
    IgniterSymbol *m_straight = nullptr;
};

// IGNIT16_twentytwo: replace the igniter; both types drawn, neither marked.
class IgniterReplacePage : public StepPage {
    Q_OBJECT
public:
    explicit IgniterReplacePage(GuideState &state, QGraphicsItem *parent = nullptr);
};

// Lays the two igniter pictures side by side in the words' slot for them.
void placeIgniters(StepPage *page, bool choosable, IgniterSymbol **spiral, IgniterSymbol **straight);

} // namespace ardevo
