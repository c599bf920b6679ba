#pragma once
#include "shell/page.h"

#include <array>

namespace ardevo {

class GuideState;
class Label;
class Page;
struct PartsLine;

// The first page of the parts catalogue: the technician chooses the heater
// line, then a size and a system; the pair picks the list, the label and the
// exploded drawing that opens.
class PartsIndex : public Page {
    Q_OBJECT
public:
    explicit PartsIndex(GuideState &state);

    // The parts list chosen last lives in the guide's choices (Choices::Plist),
    // set here just before the view that reads it is made.

    enum class State { ChoosingLine, ChoosingSizeAndSystem, Done };
    State state() const;

    QString heater; // the chosen line's name ("Solvanta", "Corbelle"), once chosen
    QGraphicsObject *list = nullptr;
    QString A;              // system key: "water", "elec", "burner"
    QString B;              // model key: "b200", "b333CB"...
    QString modelNumString; // label of the last lookup
    // The item chosen before and the item chosen now, per picker.
    std::array<QGraphicsObject *, 2> sysarray{};
    std::array<QGraphicsObject *, 2> modelarray{};

    // The openers of the five views: label first, then line.
    static Page *waterdwg(GuideState &state, const QString &label, const QString &line);
    static Page *burnerdwgSV(GuideState &state, const QString &label, const QString &line);
    static Page *burnerdwgCB(GuideState &state, const QString &label, const QString &line);
    static Page *elecdwgSV(GuideState &state, const QString &label, const QString &line);
    static Page *elecdwgCB(GuideState &state, const QString &label, const QString &line);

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
