#pragma once
#include <QString>
#include <optional>

namespace ardevo {

// The heater lines the guide serves; none until the first entry question is
// answered. Stored and shown by their names ("Solvanta", "Corbelle").
enum class HeaterLine { None, Solvanta, Corbelle };
// The igniter types IGNIT16_twelve tells apart; stored and shown by their
// names ("Flat", "Spiral").
enum class IgniterType { Flat, Spiral };

QString nameOf(HeaterLine line); // "" for None
QString nameOf(IgniterType type);
// The line or type of that name; nothing for a name the guide does not know.
std::optional<HeaterLine> heaterLineNamed(const QString &name);
std::optional<IgniterType> igniterTypeNamed(const QString &name);

// What the technician chose that outlives the pages it was chosen on. It
// lives as long as the guide: going home or restarting a procedure keeps it.
struct Choices {
    // The heater line chosen on the first entry question.
    HeaterLine heaterpick = HeaterLine::None;
    // The igniter type chosen on IGNIT16_twelve: flat until a choice is made,
    // then the last choice.
    IgniterType Ignitor = IgniterType::Flat;
};

} // namespace ardevo
