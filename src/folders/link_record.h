#pragma once
// A link as one text: name, comma, URL. The name is the text before the first comma, the URL all after it.
// A record without a comma stands for a link whose name and URL are both the whole text.

#include <string>

namespace LinkRecord {
std::string name(const std::string& record);
std::string url(const std::string& record);
bool hasComma(const std::string& record);
} // namespace LinkRecord
