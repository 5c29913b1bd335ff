#pragma once

#include "export.h"

#include <speedtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace speedreport {

// "23.46 MS" for a ping of 23.456 ms.
TOOLS_API std::string ping_text(double ping_ms);
// The 21 report lines of a results record; missing client or server fields say so.
TOOLS_API std::vector<std::string> lines(const speedtest::Results& r);
// Ping, Upload, Download (in that order).
TOOLS_API std::vector<std::string> summary(const speedtest::Results& r);
TOOLS_API std::string share_text(const speedtest::Results& r);

// The whole test against the services' speed-test network: server choice,
// download, upload, within the network's cancel flag. progress hears 0 to 90
// on the way; started is handed the client once it exists. nullopt when no
// server could be chosen or a direction moved nothing.
TOOLS_API std::optional<speedtest::Results> run(
    const std::function<void(int)>& progress = {},
    const std::function<void(std::shared_ptr<speedtest::Client>)>& started = {});

}  // namespace speedreport
