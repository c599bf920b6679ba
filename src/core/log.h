#pragma once
#include <QLoggingCategory>

namespace ardevo {
// The diagnostic log: a plain stream for developers, never shown to the technician.
Q_DECLARE_LOGGING_CATEGORY(diag)
} // namespace ardevo
