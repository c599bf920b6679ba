#pragma once

namespace ardevo {
// Registers the font files of Debian's font packages: Liberation Sans stands
// in for Arial and DejaVu Sans for Lucida Sans, so every device lays text out
// alike.
void registerPackagedFonts();
} // namespace ardevo
