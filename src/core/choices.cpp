/*
 * Translates heater lines and igniter types to their names and back; the searches compare against
 * nameOf, so each name is spelled in one place.
 */
#include "core/choices.h"

namespace ardevo {

QString nameOf(HeaterLine line)
{
    switch (line) {
    case HeaterLine::None: return {};
    case HeaterLine::Solvanta: return QStringLiteral("Solvanta");
    case HeaterLine::Corbelle: return QStringLiteral("Corbelle");
    }
    return {};
}

QString nameOf(IgniterType type)
{
    return type == IgniterType::Spiral ? QStringLiteral("Spiral") : QStringLiteral("Flat");
}

std::optional<HeaterLine> heaterLineNamed(const QString &name)
{
    // A new line must join this list as well as the switch, or its name is not found.
    for (HeaterLine line : {HeaterLine::None, HeaterLine::Solvanta, HeaterLine::Corbelle})
        if (nameOf(line) == name)
            return line;
    return std::nullopt;
}

std::optional<IgniterType> igniterTypeNamed(const QString &name)
{
    for (IgniterType type : {IgniterType::Flat, IgniterType::Spiral})
        if (nameOf(type) == name)
            return type;
    return std::nullopt;
}

} // namespace ardevo
