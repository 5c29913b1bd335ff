#pragma once

#include "context.h"
#include "export.h"
#include "outcome.h"

#include <speedtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tools::speed {

// "23.46 MS" for a ping of 23.456 ms.
TOOLS_API std::string ping_text(double ping_ms);
// The 21 report lines of a results record; missing client or server fields say so.
TOOLS_API std::vector<std::string> lines(const speedtest::Results& r);
// Ping, Upload, Download (in that order).
TOOLS_API std::vector<std::string> summary(const speedtest::Results& r);
TOOLS_API std::string share_text(const speedtest::Results& r);

// Hears the client once it exists.
using Started = std::function<void(std::shared_ptr<speedtest::Client>)>;

// The whole test against the context's speed-test network (server choice,
// download, upload) within the context's cancel flag: the report, its
// summary, its share text and the figures named; failed, with one line (the
// message), when no server could be chosen or a direction moved no byte.
// progress hears 0 to 90 on the way; started is handed the client once it exists.
TOOLS_API Outcome run(const Context& context, const Progress& progress = {}, const Started& started = {});

}  // namespace tools::speed
