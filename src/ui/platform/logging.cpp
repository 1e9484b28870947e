#include "logging.h"

// Only critical messages pass by default, and nothing logs at that level: silent until the rules turn it on.
Q_LOGGING_CATEGORY(lcUi, "roamling.ui", QtCriticalMsg)
