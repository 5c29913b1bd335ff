#pragma once

#include "../export.h"

#include <speedtest.h>

#include <string>
#include <vector>

namespace speedreport {

// "23.46 MS" for a ping of 23.456 ms.
TESSCORE_API std::string ping_text(double ping_ms);
// The 21 report lines of a results record; missing client or server fields say so.
TESSCORE_API std::vector<std::string> lines(const speedtest::Results& r);
// Ping, Upload, Download (in that order).
TESSCORE_API std::vector<std::string> summary(const speedtest::Results& r);
TESSCORE_API std::string share_text(const speedtest::Results& r);

}  // namespace speedreport
