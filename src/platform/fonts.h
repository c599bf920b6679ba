#pragma once

namespace ardevo {
// Registers the fonts packaged with the app: Liberation Sans stands in for
// Arial and DejaVu Sans for Lucida Sans, so every device lays text out alike.
void registerPackagedFonts();
} // namespace ardevo
