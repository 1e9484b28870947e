#pragma once
// The monitor interval a "GrabTime" text stands for, read the same way at start-up and in the configuration dialog.

#include <string_view>

inline constexpr int MaxGrabSeconds = 86400;

// Leading blanks skipped, then [+-]digits[.digits] up to the first character that does not belong to the number,
// rounded half away from zero and clamped to 0..MaxGrabSeconds. Negative or no number: 0 (the monitor stops).
int GrabSecondsFromText(std::string_view text);
