#pragma once
#include "core/choices.h"

#include <QString>

namespace ardevo {

// What a drawing view is opened with, the parameters of its route: the parts
// list its keys read, the model group's label it shows as its title (and
// tells its model-dependent texts by), the heater line of its subtitle, and
// what it presses once its list is read: a key's hotspot ("b4") or a kit's
// button ("bMKbtn"), as a search result opens it; nothing from the index.
struct PartsView {
    QString plist;
    QString label;
    HeaterLine line = HeaterLine::None;
    QString press;
};

} // namespace ardevo
