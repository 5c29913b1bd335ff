// Calendar time, which each C library breaks down its own thread-safe way.
#pragma once

#include <ctime>

namespace os {

// The moment as a UTC calendar date and time of day.
std::tm utc_time(std::time_t t);

}  // namespace os
