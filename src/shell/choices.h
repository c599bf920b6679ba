#pragma once
#include <QString>

namespace ardevo {

// What the technician chose that outlives the pages it was chosen on. It
// lives as long as the guide: going home or restarting a procedure keeps it.
struct Choices {
    // The heater line chosen on the first entry question; empty until then.
    QString heaterpick;
    // The igniter type chosen on IGNIT16_twelve: "Flat" until a choice is
    // made, then the last choice.
    QString Ignitor = QStringLiteral("Flat");
    // The parts list the parts index chose last ("JSON/waterparts200Esp.json"),
    // read by the drawing view it opens; empty until the first lookup.
    QString Plist;
};

} // namespace ardevo
