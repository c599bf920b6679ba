#pragma once
#include "core/choices.h"
#include "shell/page.h"

#include <array>

namespace ardevo {

class GuideState;
class Label;
class Page;
class Route;
struct PartsLine;

// The first page of the parts catalogue: the technician chooses the heater
// line, then a size and a system; the pair picks the list, the label and the
// exploded drawing that opens.
class PartsIndex : public Page {
    Q_OBJECT
public:
    explicit PartsIndex(GuideState &state);

    enum class State { ChoosingLine, ChoosingSizeAndSystem, Done };
    State state() const;

    HeaterLine heater = HeaterLine::None; // the chosen line, once chosen
    QGraphicsObject *list = nullptr;
    QString A;              // system key: "water", "elec", "burner"
    QString B;              // model key: "b200", "b333CB"...
    QString modelNumString; // label of the last lookup
    // The item chosen before and the item chosen now, per picker.
    std::array<QGraphicsObject *, 2> sysarray{};
    std::array<QGraphicsObject *, 2> modelarray{};

    // The openers of the five views, registered under the views' names: each
    // makes its view from the PartsView of the route that names it, and
    // nothing from a route without one.
    static Page *waterdwg(GuideState &state, const Route &route);
    static Page *burnerdwgSV(GuideState &state, const Route &route);
    static Page *burnerdwgCB(GuideState &state, const Route &route);
    static Page *elecdwgSV(GuideState &state, const Route &route);
    static Page *elecdwgCB(GuideState &state, const Route &route);

private:
    void modelplease(const PartsLine &line);
    void registerModelSeries(QGraphicsObject *item);
    void registerSystems(QGraphicsObject *item);
    void choose(std::array<QGraphicsObject *, 2> &picker, QGraphicsObject *item);
    void logic();
    void armItems(QGraphicsObject *holder, void (PartsIndex::*chosen)(QGraphicsObject *));

    GuideState &m_state;
    QGraphicsObject *m_art = nullptr;
    QGraphicsObject *m_selectors = nullptr;
    bool m_handedOn = false;
};

} // namespace ardevo
