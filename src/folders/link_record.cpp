#include "link_record.h"

namespace LinkRecord {

std::string name(const std::string& record) {
    return record.substr(0, record.find(','));
}

std::string url(const std::string& record) {
    const auto comma = record.find(',');
    return comma == std::string::npos ? record : record.substr(comma + 1);
}

bool hasComma(const std::string& record) {
    return record.find(',') != std::string::npos;
}

} // namespace LinkRecord
