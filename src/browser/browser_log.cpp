#include "browser_log.h"

// Only critical messages pass by default; nothing logs at that level today.
Q_LOGGING_CATEGORY(lcBrowser, "roamling.browser", QtCriticalMsg)
