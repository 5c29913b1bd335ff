#include "calendar.h"

namespace os {

std::tm utc_time(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}

}  // namespace os
