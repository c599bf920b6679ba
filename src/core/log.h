#pragma once
#include <QLoggingCategory>

namespace ardevo {
// The diagnostic log: a plain stream for developers, never shown to the
// technician. Faults of the package (warnings) are written by default; what
// the guide did and why (info, debug) only once asked for with
// QT_LOGGING_RULES="ardevo.diag=true".
Q_DECLARE_LOGGING_CATEGORY(diag)
} // namespace ardevo
