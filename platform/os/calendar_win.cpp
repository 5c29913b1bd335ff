#include "calendar.h"

namespace os {

std::tm utc_time(std::time_t t) {
    std::tm utc{};
    gmtime_s(&utc, &t);
    return utc;
}

}  // namespace os
