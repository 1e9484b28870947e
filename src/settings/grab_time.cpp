#include "grab_time.h"

#include <algorithm>

int GrabSecondsFromText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (!isDigit(i) || negative)
        return 0;
    long long whole = 0;
    for (; isDigit(i); ++i)
        whole = std::min<long long>(whole * 10 + (text[i] - '0'), MaxGrabSeconds + 1);
    // Half away from zero: only the first decimal decides.
    if (i < text.size() && text[i] == '.' && isDigit(i + 1) && text[i + 1] >= '5')
        ++whole;
    return static_cast<int>(std::min<long long>(whole, MaxGrabSeconds));
}
