/*
 * Defines the diagnostic category, with warnings as its default threshold.
 */
#include "core/log.h"

namespace ardevo {
Q_LOGGING_CATEGORY(diag, "ardevo.diag", QtWarningMsg)
}
