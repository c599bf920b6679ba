#pragma once

namespace ardevo {

// Makes the guide readable by a screen reader: the stage lists the controls
// on screen, each named by its visible label, as buttons that can be pressed.
// Graphics items have no accessibility of their own in Qt, so the stage
// speaks for them. Called once, before the first window is shown.
void installAccessibility();

} // namespace ardevo
