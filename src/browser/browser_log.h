#pragma once
// Diagnostics of the browser link (roamling.browser). Silent unless enabled, so a user sees only the program's own
// messages; a bug report carries them with QT_LOGGING_RULES="roamling.*=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)
