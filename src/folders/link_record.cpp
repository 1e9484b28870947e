// Placeholder until the folders layer lands.
#include "link_record.h"
std::string LinkRecord::name(const std::string& r) { return r.substr(0, r.find(',')); }
std::string LinkRecord::url(const std::string& r) { auto p = r.find(','); return p == std::string::npos ? r : r.substr(p + 1); }
bool LinkRecord::hasComma(const std::string& r) { return r.find(',') != std::string::npos; }
