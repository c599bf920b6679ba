#pragma once
#include <QLoggingCategory>

namespace ardevo {
// The receiver's own log: refusals, store outages, start-up problems.
Q_DECLARE_LOGGING_CATEGORY(receiverLog)
} // namespace ardevo
