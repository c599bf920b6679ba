#include "core/timesource.h"
