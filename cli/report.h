#pragma once

// Each tool run once for the command line: the lines the window shows and the
// same result as named fields.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct Report {
    bool ok = false;
    std::string error;               // the window's message when the check failed
    std::vector<std::string> lines;  // the results list, then the summary
    nlohmann::ordered_json fields;   // the same, named, for --json
    std::vector<std::string> csv_header, csv_row;  // for --csv; empty where the tool has none
};

using Progress = std::function<void(int)>;

Report ip(const Progress& progress);
Report speedtest(const Progress& progress);
// host and port already checked (a port of 1 to 65535).
Report ping(const std::string& host, long long port, const Progress& progress);
Report geo(const std::string& query);
Report whois(const std::string& query);

}  // namespace cli
