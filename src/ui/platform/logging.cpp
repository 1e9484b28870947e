#include "logging.h"

// Only critical messages pass by default; nothing logs at that level today.
Q_LOGGING_CATEGORY(lcUi, "roamling.ui", QtCriticalMsg)
